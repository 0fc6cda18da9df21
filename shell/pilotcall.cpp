// The call follows the judge's records: a record is the same exceedance for as long as it counts.
#include "shell/pilotcall.h"

#include <algorithm>
#include <cmath>

Call PilotCall::Step(double t, const std::vector<Exceedance>& active) {
    bool newWarning = false, newCaution = false;
    std::vector<Known> now;
    now.reserve(active.size());
    for (const Exceedance& e : active) {
        const auto same = std::find_if(known_.begin(), known_.end(), [&e](const Known& k) {
            return k.engine == e.engine && k.quantity == e.quantity && k.level == e.level && k.start == e.start;
        });
        const bool acknowledged = same != known_.end() && same->acknowledged;
        if (same == known_.end()) (e.level == Level::Warning ? newWarning : newCaution) = true;
        now.push_back({e.engine, e.quantity, e.level, e.start, acknowledged});
    }
    known_ = std::move(now);
    if (!sound_) return Call::None;
    if (newWarning || (Calling() && t >= nextRepeat_)) {
        nextRepeat_ = t + kRepeatSeconds;
        return Call::Warning;
    }
    // A warning calling already says more than a caution would.
    if (newCaution && !Calling()) return Call::Caution;
    return Call::None;
}

bool PilotCall::Acknowledge() {
    bool calling = false;
    for (Known& k : known_) {
        calling = calling || !k.acknowledged;
        k.acknowledged = true;
    }
    return calling;
}

bool PilotCall::Calling() const {
    return std::any_of(known_.begin(), known_.end(),
                       [](const Known& k) { return k.level == Level::Warning && !k.acknowledged; });
}

namespace {

// A beep of hz for seconds, its ends faded over 5 ms so it starts and stops without a click.
void AppendBeep(std::vector<std::int16_t>& out, double hz, double seconds) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kAmplitude = 0.5 * 32767;
    const int count = static_cast<int>(seconds * kToneRate);
    const int fade = kToneRate / 200;
    for (int i = 0; i < count; ++i) {
        const double edge = std::min(1.0, std::min(i, count - 1 - i) / static_cast<double>(fade));
        out.push_back(static_cast<std::int16_t>(std::lround(kAmplitude * edge * std::sin(2 * kPi * hz * i / kToneRate))));
    }
}

void AppendSilence(std::vector<std::int16_t>& out, double seconds) {
    out.insert(out.end(), static_cast<std::size_t>(seconds * kToneRate), 0);
}

}  // namespace

std::vector<std::int16_t> CallTone(Call call) {
    std::vector<std::int16_t> samples;
    if (call == Call::Warning) {
        for (int i = 0; i < 3; ++i) {
            if (i > 0) AppendSilence(samples, 0.1);
            AppendBeep(samples, kWarningToneHz, 0.15);
        }
    } else if (call == Call::Caution) {
        AppendBeep(samples, kCautionToneHz, 0.4);
    }
    return samples;
}
