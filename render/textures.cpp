// Texture loading: every image read and uploaded into a fresh texture at each window creation.
#include "render/textures.h"

#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <system_error>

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

// Uploads into the bound texture; a missing image leaves the slot without a texture. A file's own
// blue-green-red rows go as they lie, so that no decoded copy is made at every window creation.
void Upload(std::uint32_t& name, const std::optional<UploadBitmap>& image) {
    if (!image) {
        glDeleteTextures(1, &name);
        name = 0;
        return;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, image->width, image->height, 0, image->bgr ? kSourceBgr : GL_RGB,
                 GL_UNSIGNED_BYTE, image->Rows());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

}  // namespace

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
        glGenTextures(kPanelTextureCount, panelTextures);
        for (int slot = 0; slot < kPanelTextureCount; ++slot) {
            Upload(panelTextures[slot], read.images[slot]);
            if (read.images[slot]) panelParts[slot] = read.parts[slot];
        }
        glGenTextures(1, &texLcd);
        Upload(texLcd, read.images[kPanelTextureCount]);
    }

    return 0;
}
