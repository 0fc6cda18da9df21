// The panel's view: the viewport and perspective every frame is drawn in, and the window pixels that
// a placed quad can reach, for drawing only those.
#pragma once

#include "render/imageparts.h"

// Sets the viewport and the projection for a window of this client size (a height of 0 counts as 1)
// and leaves the model-view matrix current and at identity.
void SetPanelView(int width, int height);

// Where a quad lies: its centre at (x, y, depth) in eye space, turned by `angle` degrees clockwise.
struct QuadPlace {
    float x = 0.0f, y = 0.0f, depth = 0.0f, angle = 0.0f;
};

// Turns on the scissor test round the window pixels that `part` of a quad of half-size `half` at
// `place` covers, with two pixels to spare. False, with the test left as it was, when the part is empty.
bool ScissorToPart(const QuadPlace& place, float half, const TexturePart& part);
