// Drawing of the dials, needles and LCD read-outs as textured quads.
#pragma once

#include <string>

#include "render/textures.h"

// The panel lighting: every plate, needle, ring, banner and character that follows is drawn at this
// fraction of its full colour (1: full brightness, the start value), until it is set again.
void SetLampLevel(float level);
// The current colour set to (r, g, b) under the lamp.
void LampColour(float r, float g, float b);

void DrawFuelFlowGauges(float angle1, float angle2);
void DrawOilGauges(float tempAngle1, float pressAngle1, float tempAngle2, float pressAngle2);
void DrawOilTemperatureNeedles(float tempAngle1, float tempAngle2);
// Text from the LCD character sheet, first character's lower left corner at (x, y), depth 7.
void DrawLcdText(const std::string& text, float x, float y);
// A dial face, read-out panel or banner: half-size 1 under the current blending, centre (x, y) at `depth`.
void DrawPlateAt(TextureSlot slot, float x, float y, float depth);
// A square of half-size `half` round the current origin, its texture whole, with nothing limiting it.
void DrawSquare(float half);
