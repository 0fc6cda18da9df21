// The gauges: plates, masked needle and ring layers, and LCD characters, in a fixed layout.
#include "render/gauges.h"

#include "platform/gl.h"
#include "render/textures.h"
#include "render/view.h"

namespace {

constexpr float kDepth = -3.5f;
constexpr float kOilPivotY = -0.04f;

float lampLevel = 1.0f;
// Where the model-view matrix puts the next quad, kept beside it for the scissor rectangles.
QuadPlace place;

// The mask multiplies a hole into the picture, then the colour image is added into it.
// Blending stays on and depth testing off afterwards: later plates add onto the picture.
// The mask is a proportion, not light: it cuts at full strength whatever the lamp, or a dimmed
// picture would be dimmed a second time under it. The colour image shines under the lamp.
// Only the window pixels where the mask is not white or the colour not black are drawn: elsewhere
// the layer leaves the picture as it was, and the quad keeps its full size, so that every pixel drawn
// comes out as the whole quad would draw it.
void MaskedLayer(TextureSlot mask, TextureSlot colour) {
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    layersAdded = true;
    const bool changes = ScissorToPart(place, 0.95f, UnitedParts(panelParts[mask], panelParts[colour]));
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, panelTextures[mask]);
    if (changes) DrawSquare(0.95f);
    glBlendFunc(GL_ONE, GL_ONE);
    LampColour(1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, panelTextures[colour]);
    if (changes) DrawSquare(0.95f);
    glDisable(GL_SCISSOR_TEST);
}

void PlaceAt(float x, float y, float depth = kDepth) {
    glLoadIdentity();
    glTranslatef(x, y, depth);
    place = QuadPlace{x, y, depth, 0.0f};
}

// A dial face, read-out panel or banner: half-size 1 under the current blending, where PlaceAt put it.
// Once plates are added onto the picture (see MaskedLayer), their black texels change nothing.
void DrawPlate(TextureSlot slot) {
    glBindTexture(GL_TEXTURE_2D, panelTextures[slot]);
    if (ScissorToPart(place, 1.0f, layersAdded ? panelParts[slot] : TexturePart{})) DrawSquare(1.0f);
    glDisable(GL_SCISSOR_TEST);
}

void Needle(float angle) {
    glRotatef(-angle, 0.0f, 0.0f, 1.0f);
    place.angle += angle;
    MaskedLayer(texAgo2Mask, texAgo2);
}

void FuelFlowDial(float x, float angle) {
    PlaceAt(x, 0.3f);
    LampColour(1.0f, 1.0f, 1.0f);
    DrawPlate(texFuel);
    Needle(angle);
    PlaceAt(x, 0.3f);
    MaskedLayer(texFuelTopMask, texFuelTop);
}

void OilDial(float x, float pressAngle) {
    PlaceAt(x, -0.1f);
    LampColour(1.0f, 1.0f, 1.0f);
    DrawPlate(texOil);
    PlaceAt(x, kOilPivotY);
    Needle(pressAngle);
}

void OilTemperatureNeedle(float x, float tempAngle) {
    PlaceAt(x, kOilPivotY);
    Needle(tempAngle);
    PlaceAt(x, kOilPivotY);
    MaskedLayer(texOilTopMask, texOilTop);
}

}  // namespace

void DrawSquare(float half) {
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-half, -half, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(half, -half, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(half, half, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-half, half, 0.0f);
    glEnd();
}

// Dimming by the quads' own colour (the texture modulates it) costs nothing per frame; a dark
// quad over the finished picture would blend every pixel of the window once more.
void SetLampLevel(float level) { lampLevel = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level); }

void LampColour(float r, float g, float b) { glColor3f(r * lampLevel, g * lampLevel, b * lampLevel); }

void DrawPlateAt(TextureSlot slot, float x, float y, float depth) {
    PlaceAt(x, y, depth);
    DrawPlate(slot);
}

void DrawFuelFlowGauges(float angle1, float angle2) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    FuelFlowDial(-1.0f, angle1);
    FuelFlowDial(1.0f, angle2);
    PlaceAt(-1.0f, -1.5f);
    LampColour(1.0f, 1.0f, 1.0f);
    DrawPlate(texFuelDisp);
    PlaceAt(1.0f, -1.5f);
    DrawPlate(texFuelDisp);
}

void DrawOilGauges(float tempAngle1, float pressAngle1, float tempAngle2, float pressAngle2) {
    OilDial(-3.0f, pressAngle1);
    OilDial(3.0f, pressAngle2);
    DrawOilTemperatureNeedles(tempAngle1, tempAngle2);
}

void DrawOilTemperatureNeedles(float tempAngle1, float tempAngle2) {
    OilTemperatureNeedle(-3.0f, tempAngle1);
    OilTemperatureNeedle(3.0f, tempAngle2);
}

void DrawLcdText(const std::string& text, float x, float y) {
    glBindTexture(GL_TEXTURE_2D, texLcd);
    glLoadIdentity();
    glTranslatef(x, y, -7.0f);
    for (unsigned char c : text) {
        if (c <= 31) continue;  // no glyph, and the pen stays
        const int column = (c - 32) % 16;
        const int row = (c - 32) / 16;
        const float s0 = column / 16.0f;
        const float s1 = s0 + 0.0625f;
        const float tTop = 1.0f - row / 16.0f;
        const float tBottom = tTop - 0.0625f;
        glBegin(GL_QUADS);
        glTexCoord2f(s0, tBottom);
        glVertex3f(0.0f, 0.0f, 0.0f);
        glTexCoord2f(s1, tBottom);
        glVertex3f(0.52f, 0.0f, 0.0f);
        glTexCoord2f(s1, tTop);
        glVertex3f(0.52f, 0.52f, 0.0f);
        glTexCoord2f(s0, tTop);
        glVertex3f(0.0f, 0.52f, 0.0f);
        glEnd();
        glTranslatef(0.32f, 0.0f, 0.0f);
    }
}
