// Pictures uploaded to a real offscreen GL context as the context takes them, with or without
// blue-green-red rows, read back texel by texel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image_writer.h"
#include "platform/gl.h"
#include "render/bitmap.h"
#include "render/textures.h"
#include "tests/shell/shell_fixture.h"

namespace {

constexpr std::uint32_t kSourceBgr = 0x80E0;

// A texture's texels, red, green, blue, rows packed without padding, bottom row first.
std::vector<std::uint8_t> Texels(std::uint32_t name, int width, int height) {
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(width) * height * 3);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

// Each pixel its own colour, so a swap, a shift or a lost row pad shows.
Rgb Marker(int x, int y) {
    return Rgb{static_cast<std::uint8_t>(40 * x + 10), static_cast<std::uint8_t>(60 * y + 20),
               static_cast<std::uint8_t>(200 - 30 * x - 7 * y)};
}

}  // namespace

// Catches a version or extension list misread: GL 1.2 and later take blue-green-red rows, 1.1 only
// where it names GL_EXT_bgra as a whole name.
TEST(GlTakesBgr, ByVersionOrByTheExtensionsName) {
    EXPECT_TRUE(GlTakesBgr("1.2", nullptr));
    EXPECT_TRUE(GlTakesBgr("4.5 (Compatibility Profile) Mesa 23.2.1", ""));
    EXPECT_TRUE(GlTakesBgr("2.1.0 - Build 8.15.10.2900", nullptr));
    EXPECT_TRUE(GlTakesBgr("10.0", nullptr));
    EXPECT_FALSE(GlTakesBgr("1.1.0", "GL_WIN_swap_hint GL_EXT_paletted_texture"));
    EXPECT_TRUE(GlTakesBgr("1.1.0", "GL_WIN_swap_hint GL_EXT_bgra GL_EXT_paletted_texture"));
    EXPECT_TRUE(GlTakesBgr("1.1.0", "GL_EXT_bgra"));
    EXPECT_FALSE(GlTakesBgr("1.1.0", "GL_EXT_bgra_not GL_XEXT_bgra"));
    EXPECT_FALSE(GlTakesBgr("1", "GL_EXT_abgr"));
    EXPECT_FALSE(GlTakesBgr("OpenGL ES 3.2", "GL_EXT_texture_format_BGRA8888"));
    EXPECT_FALSE(GlTakesBgr(nullptr, nullptr));
    EXPECT_FALSE(GlTakesBgr("", ""));
}

// Catches a context without blue-green-red rows handed them anyway (the picture lost on such a
// driver) or handed them turned wrong: both roads give the texels of the picture itself. Five pixels
// a row, so every row carries a pad byte.
TEST_F(ShellTest, PictureUploadedWithOrWithoutBgrRowsGivesTheSameTexels) {
    constexpr int kWidth = 5, kHeight = 3;
    WriteBmp("marker.bmp", kWidth, kHeight, Marker);
    const std::optional<UploadBitmap> image = LoadBitmapForUpload("marker.bmp");
    ASSERT_TRUE(image && image->bgr) << "a 24-bit bottom-up file goes as it lies";
    StartWindow();
    GLuint names[2] = {};
    glGenTextures(2, names);
    EXPECT_EQ(UploadPicture(names[0], *image, true), kSourceBgr);
    EXPECT_EQ(UploadPicture(names[1], *image, false), static_cast<std::uint32_t>(GL_RGB));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<std::uint8_t> expected;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = Marker(x, y);
            expected.insert(expected.end(), {c.r, c.g, c.b});
        }
    }
    EXPECT_EQ(Texels(names[0], kWidth, kHeight), expected);
    EXPECT_EQ(Texels(names[1], kWidth, kHeight), expected);
    glDeleteTextures(2, names);
}
