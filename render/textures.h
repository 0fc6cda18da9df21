// The panel's texture slots and their loading at every window creation.
#pragma once

#include <cstdint>

#include "render/bitmap.h"
#include "render/imageparts.h"

enum TextureSlot {
    texFuel,
    texAgo2Mask,
    texAgo2,
    texFuelTopMask,
    texFuelTop,
    texSetPos,
    texSetSize,
    texOil,
    texOilTopMask,
    texOilTop,
    texFuelDisp,
    kPanelTextureCount
};

// GL texture names of the current context; 0 where a slot holds no image.
extern std::uint32_t panelTextures[kPanelTextureCount];
extern std::uint32_t texLcd;
// Of each slot's picture, the part that changes what it is drawn onto: where a mask (the slots named
// ...Mask) is not white, where any other picture is not black. The whole picture for an empty slot.
extern TexturePart panelParts[kPanelTextureCount];
// Whether a masked layer has turned additive blending on in this context: before, a plate replaces
// what lies under it, black texels included, and is drawn whole.
extern bool layersAdded;

// Starts reading and checking every image on a thread of its own, so that the files are read while
// the window and its GL context are made (most of a start is the GL driver's loading). The next
// LoadTextures takes what it read.
void PrepareTextureImages();
// Loads every image (or takes those PrepareTextureImages read) and uploads it into a new texture; an
// image that cannot be used leaves its slot empty and is named on standard error. Always 0.
int LoadTextures();

// Whether a GL context takes blue-green-red rows: GL 1.2 and later do, an older one (Windows' own GL
// is 1.1) where it lists GL_EXT_bgra. version and extensions as glGetString gives them; null where
// the context gave none.
bool GlTakesBgr(const char* version, const char* extensions);

// Uploads image into texture `name` of the current context: a file's own blue-green-red rows as they
// lie where the context takes them (bgrTaken), turned to red-green-blue first where it does not.
// Gives the source format handed to GL (GL_BGR's number or GL_RGB).
std::uint32_t UploadPicture(std::uint32_t name, const UploadBitmap& image, bool bgrTaken);
