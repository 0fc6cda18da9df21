// One complete panel picture per call: the dials, the mode banners and the read-outs.
#pragma once

struct PanelPicture;

// Draws what the picture holds and reads nothing else; brightness (0 to 1, 1 for full) scales every
// pixel of it alike.
void DrawPanelFrame(const PanelPicture& picture, float brightness = 1.0f);
