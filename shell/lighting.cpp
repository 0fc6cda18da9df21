// The dimmer's key commands, written through to the settings, and the level the drawing uses.
#include "shell/lighting.h"

#include "config/settings.h"
#include "shell/shellstate.h"

void StepLighting(bool dimmer) {
    const std::int32_t level = NextLightingStep(lightingLevel, dimmer);
    if (level == lightingLevel) return;  // at an end: nothing changed, nothing written
    WriteSettingInt("LIGHTING", "LEVEL", level);
    lightingLevel = level;
}

float LightingFraction() { return static_cast<float>(NearestLightingStep(lightingLevel)) / kFullLighting; }
