// The perspective is kept here as numbers as well, so that a quad's window pixels are known without
// asking GL for its matrices in every frame.
#include "render/view.h"

#include <algorithm>
#include <cmath>

#include "platform/gl.h"

namespace {

constexpr double kFieldOfViewDegrees = 45.0;
constexpr double kPi = 3.14159265358979323846;
constexpr int kSparePixels = 2;

int viewWidth = 1, viewHeight = 1;

}  // namespace

void SetPanelView(int width, int height) {
    if (height == 0) height = 1;
    viewWidth = width;
    viewHeight = height;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(kFieldOfViewDegrees, static_cast<double>(width) / static_cast<double>(height), 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

bool ScissorToPart(const QuadPlace& place, float half, const TexturePart& part) {
    if (part.empty) return false;
    if (viewWidth <= 0) return true;  // an empty viewport shows nothing anyway
    // glRotatef(-angle) about z, then the translation, then the projection and the viewport.
    const double turn = -place.angle * kPi / 180.0;
    const double c = std::cos(turn), s = std::sin(turn);
    const double f = 1.0 / std::tan(kFieldOfViewDegrees * kPi / 360.0);
    const double aspect = static_cast<double>(viewWidth) / static_cast<double>(viewHeight);
    const double distance = -static_cast<double>(place.depth);
    double left = viewWidth, right = 0.0, bottom = viewHeight, top = 0.0;
    for (float sc : {part.s0, part.s1}) {
        for (float tc : {part.t0, part.t1}) {
            const double qx = half * (2.0 * sc - 1.0), qy = half * (2.0 * tc - 1.0);
            const double ex = place.x + qx * c - qy * s, ey = place.y + qx * s + qy * c;
            const double wx = (f / aspect * ex / distance + 1.0) * 0.5 * viewWidth;
            const double wy = (f * ey / distance + 1.0) * 0.5 * viewHeight;
            left = std::min(left, wx);
            right = std::max(right, wx);
            bottom = std::min(bottom, wy);
            top = std::max(top, wy);
        }
    }
    // Clamped before conversion: a turn that is not a number leaves the rectangle empty, as it leaves
    // the quad itself without a place.
    auto pixel = [](double v, int size) {
        if (!(v > 0.0)) return 0;
        return v >= size ? size : static_cast<int>(v);
    };
    const int x0 = pixel(std::floor(left) - kSparePixels, viewWidth);
    const int y0 = pixel(std::floor(bottom) - kSparePixels, viewHeight);
    const int x1 = std::max(x0, pixel(std::ceil(right) + kSparePixels, viewWidth));
    const int y1 = std::max(y0, pixel(std::ceil(top) + kSparePixels, viewHeight));
    glScissor(x0, y0, x1 - x0, y1 - y0);
    glEnable(GL_SCISSOR_TEST);
    return true;
}
