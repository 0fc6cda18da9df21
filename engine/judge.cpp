// The limits judged by are the ones the pages draw and the flight keeps, so what is shown and judged agree.
#include "engine/judge.h"

#include <cmath>

namespace {

constexpr double kCountAfter = 2.0;    // seconds beyond (or in red) before it counts, and out before it ends
constexpr double kRunningLong = 10.0;  // seconds an engine runs before its oil pressure is judged

double ValueOf(const EngineReading& r, int engine, Quantity q) {
    switch (q) {
        case Quantity::FuelFlow: return r.fuelFlow[engine];
        case Quantity::OilPressure: return r.oilPressure[engine];
        case Quantity::FuelEndurance:  // the aircraft's, not an engine's: judged with the last flow burnt, in Step
        case Quantity::OilTemperature: break;
    }
    return r.oilTemperature[engine];
}

// A track's engine as an exceedance names it, and its quantity.
int EngineOf(int track) { return track < 6 ? track / 3 + 1 : 0; }
Quantity QuantityOf(int track) { return track < 6 ? kQuantities[track % 3] : Quantity::FuelEndurance; }

}  // namespace

Level LevelOf(const EngineLimits& limits, Quantity quantity, double v, bool runningLong) {
    if (quantity == Quantity::OilPressure && !runningLong) return Level::None;
    // A stopped or starting engine burns little or nothing: its low flow says nothing of a fault.
    if (quantity == Quantity::FuelFlow && !runningLong && v < limits[quantity].greenMin) return Level::None;
    return LevelOf(limits[quantity], v);
}

// Of two values, the one farther beyond the limits (of two endurances, the shorter).
double ExceedanceJudge::Farther(int track, double a, double b) const {
    if (track == kFuelTrack) return b < a ? b : a;
    const QuantityLimits& limits = limits_.quantity[track % 3];
    return Beyond(limits, b) > Beyond(limits, a) ? b : a;
}

std::vector<JudgeEvent> ExceedanceJudge::Step(double t, const EngineReading& reading) {
    std::vector<JudgeEvent> events;
    if (!std::isfinite(t)) return events;  // no time to judge it at
    if (stepped_ && t <= lastT_) {
        // The last reading lasted no time: it said nothing.
        t = lastT_;
        now_ = beforeLast_;
    } else {
        // What the last reading said holds until now; only then does this one begin.
        for (int k = 0; k < kTracks; ++k) Advance(k, t, events);
    }
    beforeLast_ = now_;
    lastT_ = t;
    stepped_ = true;
    for (int e = 0; e < 2; ++e) {
        if (reading.running[e] && !now_.wasRunning[e]) now_.runningSince[e] = t;
        now_.wasRunning[e] = reading.running[e];
        const bool runningLong = reading.running[e] && t - now_.runningSince[e] > kRunningLong;
        for (int q = 0; q < 3; ++q) {
            const double v = ValueOf(reading, e, kQuantities[q]);
            Apply(e * 3 + q, t, LevelOf(limits_, kQuantities[q], v, runningLong), v);
        }
    }
    const double flow = TotalFuelFlow(reading);
    if (flow >= fuel::kLeastBurningKgph) now_.lastBurningKgph = flow;
    const double endurance = JudgedEnduranceMinutes(reading.fuelOnBoard, flow, now_.lastBurningKgph);
    Apply(kFuelTrack, t, endurance < reserveMinutes_ ? Level::Caution : Level::None, endurance);
    return events;
}

void ExceedanceJudge::Advance(int track, double t, std::vector<JudgeEvent>& events) {
    Track& k = now_.tracks[track];
    const auto tell = [&](bool started, double end) {
        events.push_back({started, {EngineOf(track), QuantityOf(track), k.level, k.start, end, k.extreme}});
    };
    // The record under way ends at at with its extreme until then, and one of level starts there.
    const auto changeLevel = [&](double endExtreme, double at, Level level, double extreme) {
        k.extreme = endExtreme;
        tell(false, at);
        k.level = level;
        k.start = at;
        k.extreme = extreme;
        tell(true, -1.0);
    };
    if (k.redSince >= 0.0) {
        if (k.held == Level::Warning) {
            if (t - k.redSince >= kCountAfter) k.redCounts = true;
        } else if (k.outSince >= 0.0 && t - k.outSince >= kCountAfter) {
            k.redSince = -1.0;
            k.redCounts = false;
        }
    }
    if (k.beyondSince < 0.0) return;
    if (k.held != Level::None && t - k.beyondSince >= kCountAfter) k.counts = true;
    const bool redPending = k.redSince >= 0.0 && !k.redCounts;
    if (k.counts && !k.reported && !redPending) {
        k.reported = true;
        k.level = k.redCounts ? Level::Warning : Level::Caution;
        k.start = k.beyondSince;
        tell(true, -1.0);
    } else if (k.reported && k.level == Level::Caution && k.redCounts) {
        changeLevel(k.extremeAtRed, k.redSince, Level::Warning, k.redExtreme);
    } else if (k.reported && k.level == Level::Warning && k.redSince < 0.0 && k.held != Level::None) {
        // Out of red for 2 s and still beyond green (a brief return within keeps the warning to its end).
        changeLevel(k.extremeAtOut, k.outSince, Level::Caution, k.outExtreme);
    }
    if (k.held == Level::None && k.withinSince >= 0.0 && t - k.withinSince >= kCountAfter) {
        // 2 s within green is 2 s out of red too: nothing of this stretch is left to carry.
        if (k.reported) tell(false, k.withinSince);
        k = Track{};
    }
}

void ExceedanceJudge::Apply(int track, double t, Level level, double v) {
    Track& k = now_.tracks[track];
    const bool beyond = level != Level::None;
    const bool fresh = beyond && k.beyondSince < 0.0;
    if (fresh) {
        k.beyondSince = t;
        k.counts = false;
        k.extreme = v;
    }
    if (level == Level::Warning) {
        if (k.redSince < 0.0) {
            k.redSince = t;
            k.redCounts = false;
            k.extremeAtRed = k.extreme;
            k.redExtreme = v;
        }
        k.outSince = -1.0;
    } else if (k.held == Level::Warning) {
        k.outSince = t;
        k.extremeAtOut = k.extreme;
        k.outBeyond = false;
    }
    if (beyond) {
        if (!fresh) k.extreme = Farther(track, k.extreme, v);
        if (k.redSince >= 0.0) k.redExtreme = Farther(track, k.redExtreme, v);
        if (k.outSince >= 0.0) k.outExtreme = k.outBeyond ? Farther(track, k.outExtreme, v) : v;
        k.outBeyond = k.outBeyond || k.outSince >= 0.0;
        k.withinSince = -1.0;
    } else if (k.beyondSince >= 0.0 && k.withinSince < 0.0) {
        // The stretch goes on, counting or not, until 2 s within have passed.
        k.withinSince = t;
    }
    k.held = level;
}

std::vector<Exceedance> ExceedanceJudge::Active() const {
    std::vector<Exceedance> out;
    for (int track = 0; track < kTracks; ++track) {
        const Track& k = now_.tracks[track];
        if (k.reported) out.push_back({EngineOf(track), QuantityOf(track), k.level, k.start, -1.0, k.extreme});
    }
    return out;
}
