// The dimmer's steps: the levels the panel's lighting takes and how a level moves between them.
#pragma once

#include <cstdint>

// Percent of full brightness, brightest first. 12 is the darkest at which the needles and read-outs
// still read in a dark cockpit.
constexpr std::int32_t kLightingSteps[] = {100, 80, 60, 45, 30, 20, 12};
constexpr std::int32_t kFullLighting = 100;

// The step nearest to percent (anything above 100 gives 100, below 12 gives 12); halfway between two
// steps, the brighter one, so a hand-edited value never leaves the panel darker than meant.
std::int32_t NearestLightingStep(std::int32_t percent);

// The step after level (one of the steps) towards dimmer or brighter; level itself at either end.
std::int32_t NextLightingStep(std::int32_t level, bool dimmer);
