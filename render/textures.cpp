// Texture loading: every image read and uploaded into a fresh texture at each window creation. The
// reading and decoding may start on a thread of its own while the window and its context are made.
#include "render/textures.h"

#include <cstdio>
#include <future>
#include <system_error>
#include <optional>
#include <string>

#include "platform/gl.h"
#include "render/bitmap.h"

std::uint32_t panelTextures[kPanelTextureCount] = {};
std::uint32_t texLcd = 0;
TexturePart panelParts[kPanelTextureCount];
bool layersAdded = false;

namespace {

// The slots' files, then the character sheet.
constexpr int kImageCount = kPanelTextureCount + 1;
const char* const kImageFiles[kImageCount] = {
    "fuel.txr", "ago2_mask.txr", "ago2.txr", "fuel_top_mask.txr", "fuel_top.txr", "setpos.txr",
    "setsize.txr", "oil.txr", "oil_top_mask.txr", "oil_top.txr", "fuel_disp.txr", "lcd.bmp"};

struct ReadImage {
    std::optional<ImageRecord> image;
    std::string why;  // when there is none
    TexturePart part;
};

struct ReadImages {
    ReadImage images[kImageCount];
};

// The reason last reported for each image (slots, then lcd.bmp), so that an image that stays
// broken over window re-creations is named once, and again only when its fault changes.
std::string reportedFaults[kImageCount];

// Images being read for the next LoadTextures, if StartLoadingImages began it.
std::future<ReadImages> pendingImages;

bool IsMask(int slot) { return slot == texAgo2Mask || slot == texFuelTopMask || slot == texOilTopMask; }

// Touches no shared state, so that it can run beside the window's creation.
ReadImages ReadAllImages() {
    ReadImages read;
    for (int i = 0; i < kImageCount; ++i) {
        ReadImage& r = read.images[i];
        r.image = LoadBitmapFile(kImageFiles[i], &r.why);
        if (r.image && i < kPanelTextureCount) r.part = ChangingPart(*r.image, IsMask(i) ? 255 : 0);
    }
    return read;
}

void ReportFault(int index, const ReadImage& r) {
    std::string& reported = reportedFaults[index];
    if (!r.image && r.why != reported) {
        std::fprintf(stderr, "KOVEXFuel: image \"%s\" not used: %s\n", kImageFiles[index], r.why.c_str());
        std::fflush(stderr);
    }
    reported = r.image ? std::string() : r.why;
}

// Uploads into the bound texture; a missing image leaves the slot without a texture.
void Upload(std::uint32_t& name, const std::optional<ImageRecord>& image) {
    if (!image) {
        glDeleteTextures(1, &name);
        name = 0;
        return;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, image->width, image->height, 0, GL_RGB, GL_UNSIGNED_BYTE, image->data.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

}  // namespace

void StartLoadingImages() {
    if (pendingImages.valid()) pendingImages.wait();  // an earlier start nobody took
    // A system that cannot start a thread now reads them in LoadTextures instead.
    try {
        pendingImages = std::async(std::launch::async, ReadAllImages);
    } catch (const std::system_error&) {
        pendingImages = {};
    }
}

void DropLoadingImages() {
    if (!pendingImages.valid()) return;
    pendingImages.wait();
    pendingImages = {};  // a failure of the reading itself goes with it
}

int LoadTextures() {
    const ReadImages read = pendingImages.valid() ? pendingImages.get() : ReadAllImages();
    for (int i = 0; i < kImageCount; ++i) ReportFault(i, read.images[i]);
    const ReadImage* images = read.images;

    // The names of the last context went with it.
    for (std::uint32_t& name : panelTextures) name = 0;
    texLcd = 0;
    for (TexturePart& part : panelParts) part = TexturePart{};
    layersAdded = false;
    if (images[texFuel].image) {
        glGenTextures(kPanelTextureCount, panelTextures);
        for (int slot = 0; slot < kPanelTextureCount; ++slot) {
            Upload(panelTextures[slot], images[slot].image);
            if (images[slot].image) panelParts[slot] = images[slot].part;
        }
        glGenTextures(1, &texLcd);
        Upload(texLcd, images[kPanelTextureCount].image);
    }

    return 0;
}
