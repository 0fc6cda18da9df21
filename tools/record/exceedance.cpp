// The printed limits are the ones the dials are drawn with, so what the dials show and what is judged agree.
#include "tools/record/exceedance.h"

#include <algorithm>

namespace {

constexpr double kCountAfter = 2.0;   // seconds beyond a limit before it counts, and back before it ends
constexpr double kRunningLong = 10.0;  // seconds an engine runs before its oil pressure is judged
constexpr Level kLevels[2] = {Level::Caution, Level::Warning};

double ValueOf(const MqttReading& r, int engine, Quantity q) {
    switch (q) {
        case Quantity::FuelFlow: return r.fuelFlow[engine];
        case Quantity::OilPressure: return r.oilPressure[engine];
        case Quantity::OilTemperature: break;
    }
    return r.oilTemperature[engine];
}

}  // namespace

Level LevelOf(Quantity quantity, double v, bool runningLong) {
    if (quantity == Quantity::OilPressure && !runningLong) return Level::None;
    return LevelOf(PrintedLimits(quantity), v);
}

std::vector<JudgeEvent> ExceedanceJudge::Step(double t, const MqttReading& reading) {
    std::vector<JudgeEvent> events;
    for (int e = 0; e < 2; ++e) {
        if (reading.running[e] && !wasRunning_[e]) runningSince_[e] = t;
        wasRunning_[e] = reading.running[e];
        const bool runningLong = reading.running[e] && t - runningSince_[e] > kRunningLong;
        for (int q = 0; q < 3; ++q) {
            const double v = ValueOf(reading, e, kQuantities[q]);
            const Level level = LevelOf(kQuantities[q], v, runningLong);
            for (int l = 0; l < 2; ++l) {
                Track& k = tracks_[e][q][l];
                const Exceedance seen{e + 1, kQuantities[q], kLevels[l], k.beyondSince, -1.0, k.extreme};
                if (level == kLevels[l]) {
                    k.backSince = -1.0;
                    if (k.beyondSince < 0.0) {
                        k.beyondSince = t;
                        k.extreme = v;
                    } else if (Beyond(PrintedLimits(kQuantities[q]), v) > Beyond(PrintedLimits(kQuantities[q]), k.extreme)) {
                        k.extreme = v;
                    }
                    if (!k.active && t - k.beyondSince >= kCountAfter) {
                        k.active = true;
                        events.push_back({true, {e + 1, kQuantities[q], kLevels[l], k.beyondSince, -1.0, k.extreme}});
                    }
                } else if (k.active) {
                    if (k.backSince < 0.0) k.backSince = t;
                    if (t - k.backSince >= kCountAfter) {
                        Exceedance ended = seen;
                        ended.end = k.backSince;
                        events.push_back({false, ended});
                        k = Track{};
                    }
                } else {
                    k.beyondSince = -1.0;
                }
            }
        }
    }
    return events;
}

std::vector<Exceedance> ExceedanceJudge::Active() const {
    std::vector<Exceedance> out;
    for (int e = 0; e < 2; ++e)
        for (int q = 0; q < 3; ++q)
            for (int l = 0; l < 2; ++l) {
                const Track& k = tracks_[e][q][l];
                if (k.active) out.push_back({e + 1, kQuantities[q], kLevels[l], k.beyondSince, -1.0, k.extreme});
            }
    return out;
}
