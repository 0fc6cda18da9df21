// Texture loading: every image read and uploaded into a fresh texture at each window creation.
#include "render/textures.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/gl.h"
#include "render/bitmap.h"

std::uint32_t panelTextures[kPanelTextureCount] = {};
std::uint32_t texLcd = 0;
TexturePart panelParts[kPanelTextureCount];
bool layersAdded = false;

namespace {

// GL 1.2's blue-green-red source format, which Windows' GL 1.1 offers as the EXT_bgra extension.
constexpr GLenum kSourceBgr = 0x80E0;

const char* const kSlotFiles[kPanelTextureCount] = {
    "fuel.txr", "ago2_mask.txr", "ago2.txr", "fuel_top_mask.txr", "fuel_top.txr", "setpos.txr",
    "setsize.txr", "oil.txr", "oil_top_mask.txr", "oil_top.txr", "fuel_disp.txr"};

// The reason last reported for each image (slots, then lcd.bmp), so that an image that stays
// broken over window re-creations is named once, and again only when its fault changes.
std::string reportedFaults[kPanelTextureCount + 1];

bool IsMask(int slot) { return slot == texAgo2Mask || slot == texFuelTopMask || slot == texOilTopMask; }

// Every image read and checked, each slot's changing part found: all of a creation's work that needs
// no GL context. Files are named by index: the slots, then lcd.bmp.
struct PanelImages {
    std::optional<UploadBitmap> images[kPanelTextureCount + 1];
    std::string whyNot[kPanelTextureCount + 1];
    TexturePart parts[kPanelTextureCount];
};

PanelImages ReadPanelImages() {
    PanelImages read;
    for (int i = 0; i <= kPanelTextureCount; ++i) {
        read.images[i] = LoadBitmapForUpload(i < kPanelTextureCount ? kSlotFiles[i] : "lcd.bmp", &read.whyNot[i]);
        const std::optional<UploadBitmap>& image = read.images[i];
        if (image && i < kPanelTextureCount)
            read.parts[i] = ChangingPart(image->width, image->height, image->Rows(), IsMask(i) ? 255 : 0);
    }
    return read;
}

std::future<PanelImages> pendingImages;

// Names an image that cannot be used, once for as long as its fault stays the same.
void ReportFault(int index, const PanelImages& read) {
    const char* name = index < kPanelTextureCount ? kSlotFiles[index] : "lcd.bmp";
    const std::string& why = read.images[index] ? std::string() : read.whyNot[index];
    if (!read.images[index] && why != reportedFaults[index]) {
        std::fprintf(stderr, "KOVEXFuel: image \"%s\" not used: %s\n", name, why.c_str());
        std::fflush(stderr);
    }
    reportedFaults[index] = why;
}

// Whether text, a list of names parted by blanks, holds name whole.
bool ListsName(const char* text, const char* name) {
    const std::size_t length = std::strlen(name);
    for (const char* at = text; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool startsWord = at == text || at[-1] == ' ';
        if (startsWord && (at[length] == ' ' || at[length] == '\0')) return true;
    }
    return false;
}

// Uploads into a slot's texture; a missing image leaves the slot without a texture.
void Upload(std::uint32_t& name, const std::optional<UploadBitmap>& image, bool bgrTaken) {
    if (!image) {
        glDeleteTextures(1, &name);
        name = 0;
        return;
    }
    UploadPicture(name, *image, bgrTaken);
}

}  // namespace

bool GlTakesBgr(const char* version, const char* extensions) {
    // A desktop version string starts "major.minor"; anything else (none, "OpenGL ES ...") says nothing.
    if (version != nullptr && std::isdigit(static_cast<unsigned char>(version[0]))) {
        char* end = nullptr;
        const long major = std::strtol(version, &end, 10);
        const bool dotted = *end == '.' && std::isdigit(static_cast<unsigned char>(end[1]));
        const long minor = dotted ? std::strtol(end + 1, nullptr, 10) : -1;
        if (minor >= 0 && (major > 1 || (major == 1 && minor >= 2))) return true;
    }
    return extensions != nullptr && ListsName(extensions, "GL_EXT_bgra");
}

// A file's own rows go as they lie where the context takes them, so that no copy is made at every
// window creation; elsewhere one copy with red and blue swapped, its rows padded as the file's are.
std::uint32_t UploadPicture(std::uint32_t name, const UploadBitmap& image, bool bgrTaken) {
    const std::uint8_t* rows = image.Rows();
    GLenum format = GL_RGB;
    std::vector<std::uint8_t> turned;
    if (image.bgr && bgrTaken) {
        format = kSourceBgr;
    } else if (image.bgr) {
        const std::size_t stride = BitmapRowStride(image.width);
        turned.assign(rows, rows + stride * static_cast<std::size_t>(image.height));
        for (std::size_t row = 0; row < static_cast<std::size_t>(image.height); ++row) {
            std::uint8_t* pixel = turned.data() + row * stride;
            for (std::int32_t x = 0; x < image.width; ++x, pixel += 3) std::swap(pixel[0], pixel[2]);
        }
        rows = turned.data();
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, image.width, image.height, 0, format, GL_UNSIGNED_BYTE, rows);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    return format;
}

void PrepareTextureImages() {
    if (pendingImages.valid()) pendingImages.wait();
    try {
        pendingImages = std::async(std::launch::async, ReadPanelImages);
    } catch (const std::system_error&) {
        // No thread to spare: LoadTextures reads them itself.
    }
}

int LoadTextures() {
    const PanelImages read = pendingImages.valid() ? pendingImages.get() : ReadPanelImages();
    for (int i = 0; i <= kPanelTextureCount; ++i) ReportFault(i, read);

    // The names of the last context went with it.
    for (std::uint32_t& name : panelTextures) name = 0;
    texLcd = 0;
    for (TexturePart& part : panelParts) part = TexturePart{};
    layersAdded = false;
    if (read.images[texFuel]) {
        // Asked of every new context: the driver may differ from the last window's.
        const bool bgrTaken = GlTakesBgr(reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                                         reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
        glGenTextures(kPanelTextureCount, panelTextures);
        for (int slot = 0; slot < kPanelTextureCount; ++slot) {
            Upload(panelTextures[slot], read.images[slot], bgrTaken);
            if (read.images[slot]) panelParts[slot] = read.parts[slot];
        }
        glGenTextures(1, &texLcd);
        Upload(texLcd, read.images[kPanelTextureCount], bgrTaken);
    }

    return 0;
}
