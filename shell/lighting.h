// The panel's lighting for night flights: the Page Up / Page Down commands and the drawing's fraction.
#pragma once

#include "config/lightingsteps.h"

// lightingLevel one step dimmer or brighter, written to the settings file when it changed.
// Throws KovexError "Unable to write to <path>" as every settings write does.
void StepLighting(bool dimmer);

// lightingLevel as the fraction the drawing multiplies every pixel by.
float LightingFraction();
