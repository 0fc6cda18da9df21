// The dimmer's steps: snapping a level to the nearest step and moving one step either way.
#include "config/lightingsteps.h"

#include <cstddef>
#include <cstdlib>

namespace {

constexpr std::size_t kStepCount = sizeof kLightingSteps / sizeof kLightingSteps[0];

std::size_t StepIndex(std::int32_t level) {
    for (std::size_t i = 0; i < kStepCount; ++i)
        if (kLightingSteps[i] == level) return i;
    return 0;
}

}  // namespace

std::int32_t NearestLightingStep(std::int32_t percent) {
    std::int32_t nearest = kLightingSteps[0];
    // 64 bits: the distance from a stored -2147483648 does not fit in 32.
    std::int64_t best = std::llabs(static_cast<std::int64_t>(percent) - nearest);
    for (std::int32_t step : kLightingSteps) {
        const std::int64_t distance = std::llabs(static_cast<std::int64_t>(percent) - step);
        if (distance < best) {  // strictly nearer: a tie keeps the brighter step met first
            best = distance;
            nearest = step;
        }
    }
    return nearest;
}

std::int32_t NextLightingStep(std::int32_t level, bool dimmer) {
    const std::size_t i = StepIndex(NearestLightingStep(level));
    if (dimmer) return i + 1 < kStepCount ? kLightingSteps[i + 1] : kLightingSteps[i];
    return i > 0 ? kLightingSteps[i - 1] : kLightingSteps[i];
}
