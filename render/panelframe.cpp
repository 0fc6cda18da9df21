// The panel frame: the dials with their needles, the mode banners and the fuel-used read-outs.
#include "render/panelframe.h"

#include <string>

#include "platform/gl.h"
#include "render/gauges.h"
#include "render/textures.h"
#include "simlink/panelreading.h"

namespace {

void DrawBanner(TextureSlot slot) {
    glLoadIdentity();
    glColor3f(0.0f, 1.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, -4.5f);
    DrawPlate(panelTextures[slot]);
    glColor3f(1.0f, 1.0f, 1.0f);
}

void DrawReadOut(bool shown, const std::string& text, float x) {
    if (!shown) return;
    glColor3f(1.0f, 1.0f, 1.0f);
    DrawLcdText(text, x, -1.73f);
}

// Dims the finished picture in one pass: a black quad over the whole window whose alpha lets
// `brightness` of every pixel through. Done last, it scales plates, needles, read-outs and banners
// alike, whichever blending drew them (the masked layers multiply and add, so a dimmed colour per
// quad would darken some layers twice). Full brightness draws nothing.
void DimPicture(float brightness) {
    if (brightness >= 1.0f) return;
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f - brightness);
    // Identity matrices: the square from -1 to 1 is the whole viewport.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

}  // namespace

void DrawPanelFrame(const PanelPicture& picture, float brightness) {
    DrawFuelFlowGauges(picture.fuelFlowAngle1, picture.fuelFlowAngle2);
    DrawOilGauges(picture.oilTempAngle1, picture.oilPressAngle1, picture.oilTempAngle2, picture.oilPressAngle2);
    if (picture.positionBanner) DrawBanner(texSetPos);
    if (picture.sizeBanner) DrawBanner(texSetSize);
    DrawReadOut(picture.showReadOut1, picture.readOut1, -2.8f);
    DrawReadOut(picture.showReadOut2, picture.readOut2, 1.2f);
    DimPicture(brightness);
}
