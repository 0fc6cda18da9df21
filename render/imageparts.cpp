// Bounding rectangles of the texels that change the picture: most of a needle's or a ring's mask is
// white and most of its colour image black, and drawing those texels costs the software rasteriser
// as much as drawing visible ones.
#include "render/imageparts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/bitmap.h"

namespace {

// A linear sample at s reads texels floor(s * size - 0.5) and the next: those reading [first, last]
// lie within (first - 0.5, last + 1.5) / size. One texel more each side covers rounding.
void Axis(int first, int last, int size, float& from, float& to) {
    const double low = first - 1.5, high = last + 2.5;
    if (low < 0.0 || high > size) {
        from = 0.0f;
        to = 1.0f;
        return;
    }
    from = static_cast<float>(low / size);
    to = static_cast<float>(high / size);
}

}  // namespace

TexturePart ChangingPart(std::int32_t width, std::int32_t height, const std::uint8_t* rows, unsigned char neutral) {
    TexturePart part;
    if (width <= 0 || height <= 0 || rows == nullptr) return part;
    const std::size_t stride = BitmapRowStride(width);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // Whole neutral rows, most of a needle's, are passed over by comparing them with one.
    const std::vector<std::uint8_t> neutralRow(rowBytes, neutral);
    int left = width, right = -1, bottom = -1, top = -1;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rows + static_cast<std::size_t>(y) * stride;
        if (std::memcmp(row, neutralRow.data(), rowBytes) == 0) continue;
        const std::uint8_t* end = row + rowBytes;
        const std::uint8_t* first = std::find_if(row, end, [neutral](std::uint8_t v) { return v != neutral; });
        const std::uint8_t* last = end;
        while (*(last - 1) == neutral) --last;
        left = std::min(left, static_cast<int>((first - row) / 3));
        right = std::max(right, static_cast<int>((last - 1 - row) / 3));
        if (bottom < 0) bottom = y;
        top = y;
    }
    if (right < 0) {
        part.empty = true;
        return part;
    }
    Axis(left, right, width, part.s0, part.s1);
    Axis(bottom, top, height, part.t0, part.t1);
    return part;
}

TexturePart UnitedParts(const TexturePart& a, const TexturePart& b) {
    if (a.empty) return b;
    if (b.empty) return a;
    TexturePart part;
    part.s0 = std::min(a.s0, b.s0);
    part.t0 = std::min(a.t0, b.t0);
    part.s1 = std::max(a.s1, b.s1);
    part.t1 = std::max(a.t1, b.t1);
    return part;
}
