// The part of each panel picture that changes what it is drawn onto, so that a frame draws only there.
#pragma once

#include <cstdint>

// A rectangle of texture coordinates (0 to 1 across the picture, rows counted from the bottom);
// empty when the picture changes nothing at all.
struct TexturePart {
    float s0 = 0.0f, t0 = 0.0f, s1 = 1.0f, t1 = 1.0f;
    bool empty = false;
};

// Of a picture of height rows of width 3-byte texels (rows bottom first, each on a 4-byte boundary),
// every texture coordinate whose linearly filtered sample reads a texel other than `neutral` in all
// three bytes (the grey that leaves the picture under it unchanged: black for added layers, white for
// masks; the order of the colours does not matter), with a texel to spare for rounding. An axis whose
// changing texels come near its edge is taken whole, as repeated textures filter across the edge.
TexturePart ChangingPart(std::int32_t width, std::int32_t height, const std::uint8_t* rows, unsigned char neutral);

// The smallest rectangle holding both.
TexturePart UnitedParts(const TexturePart& a, const TexturePart& b);
