// Calling the pilot about exceedances, as engine monitors do: what to sound and when, and the tones.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/judge.h"

// The tone to start now.
enum class Call { None, Caution, Warning };

// A warning sounds at once and again every kRepeatSeconds until the pilot acknowledges; a caution sounds
// once; acknowledging quiets every exceedance counting then, until it ends, and one that begins later (also
// a caution turning into a warning) calls again. With the sound off nothing is ever called.
class PilotCall {
public:
    static constexpr double kRepeatSeconds = 2.0;

    explicit PilotCall(bool sound = true) : sound_(sound) {}
    // The exceedances counting at time t (seconds, steady): the tone to start now.
    Call Step(double t, const std::vector<Exceedance>& active);
    // The pilot heard it. True when something counted that was not acknowledged yet (its tone, if still
    // playing, is to stop).
    bool Acknowledge();
    // A warning counts that was not acknowledged: its tone repeats.
    bool Calling() const;

private:
    struct Known {
        int engine;
        Quantity quantity;
        Level level;
        double start;
        bool acknowledged;
    };
    bool sound_;
    std::vector<Known> known_;  // counting at the last step
    double nextRepeat_ = 0.0;
};

constexpr int kToneRate = 22050;             // samples a second
constexpr double kWarningToneHz = 880.0;
constexpr double kCautionToneHz = 660.0;
// The tone of a call as mono 16-bit samples at kToneRate: a warning three short beeps of kWarningToneHz
// (0.65 s in all, well within the repeat), a caution one longer, lower beep; None is no samples.
std::vector<std::int16_t> CallTone(Call call);
