// The exceedance judge: each engine's values against the limits in force, with the 2 s rule.
// Pure code, so every build has it.
#pragma once

#include <limits>
#include <vector>

#include "engine/fuel.h"
#include "engine/limits.h"
#include "engine/reading.h"

// Where a value lies against limits: oil pressure, and a fuel flow below green, are judged only on an engine
// that has run for more than 10 s (a stopped or starting engine has neither). Cold oil and a low flow are
// judged only where the limits have a low side (a profile's). A value that is not a number lies within.
Level LevelOf(const EngineLimits& limits, Quantity quantity, double value, bool runningLong);

struct Exceedance {
    int engine;  // 1 or 2; 0 for the aircraft's own (fuel endurance)
    Quantity quantity;
    Level level;
    double start;    // seconds, when the value first went beyond (or, after a change of level, into or out of red)
    double end;      // when it came back within (or changed level); negative while it lasts
    double extreme;  // the value farthest from the green band meanwhile
};

struct JudgeEvent {
    bool started;  // else ended
    Exceedance exceedance;
};

// One track per engine and quantity. A reading holds until the next one, so a stretch lasts as long as the
// times between readings say. A stretch beyond green begins as the value goes beyond and ends once it has
// been back within green for 2 s, shorter returns within being part of it; it counts once it has lasted
// 2 s. It is a warning while the value has been in red for 2 s, a return out
// of red shorter than 2 s not restarting that count, and a caution otherwise; a change of level ends one
// record and starts the other, at the moment the value went into red or last left it. While a red count is
// under way (not yet 2 s, not yet 2 s out of red) the level stays as it is, and a stretch not yet told waits
// for it (at most about 2 s), so a value falling through the caution band into red is one warning.
// The aircraft's fuel endurance is judged the same way as one more track (engine 0): a caution while it is
// below the reserve, never a warning, its extreme the lowest endurance; while the engines burn under
// fuel::kLeastBurningKgph the endurance is the fuel at the last flow they burnt, an empty tank's 0 whatever
// the flow, and one not known (no fuel quantity, or no flow burnt yet) is within.
class ExceedanceJudge {
public:
    explicit ExceedanceJudge(const EngineLimits& limits = PrintedEngineLimits(),
                             double reserveMinutes = fuel::kDefaultReserveMinutes)
        : limits_(limits), reserveMinutes_(reserveMinutes) {}
    const EngineLimits& Limits() const { return limits_; }
    double ReserveMinutes() const { return reserveMinutes_; }
    // One reading at time t (seconds, never going back; long gaps allowed, and a reading at the time of the
    // last replaces it): the exceedances that began to count or ended, in that order for each track.
    std::vector<JudgeEvent> Step(double t, const EngineReading& reading);
    // Those counting now, by engine and quantity.
    std::vector<Exceedance> Active() const;

private:
    struct Track {
        Level held = Level::None;   // the last reading's level, holding until this one
        double beyondSince = -1.0;  // the stretch's start; negative: none
        double withinSince = -1.0;  // back within green since, while the stretch lasts
        bool counts = false;        // the stretch has lasted 2 s
        double redSince = -1.0;     // the red count's start; negative: none under way
        bool redCounts = false;     // the red count has reached 2 s
        double outSince = -1.0;     // out of red since, after having been in it
        bool reported = false;      // a record of this stretch has been told
        Level level = Level::None;  // its level
        double start = 0.0;         // its start
        double extreme = 0.0;       // the value farthest beyond since its start (or the stretch's)
        double extremeAtRed = 0.0;  // that, just before the red count began
        double extremeAtOut = 0.0;  // that, just before the value last left red
        double redExtreme = 0.0;    // farthest beyond since the red count began
        double outExtreme = 0.0;    // farthest beyond since the value last left red; none while outBeyond false
        bool outBeyond = false;
    };

    // Each engine's three quantities (engine * 3 + quantity), then the fuel endurance.
    static constexpr int kFuelTrack = 6;
    static constexpr int kTracks = 7;

    struct State {
        Track tracks[kTracks];
        bool wasRunning[2] = {};
        double runningSince[2] = {};
        double lastBurningKgph = std::numeric_limits<double>::quiet_NaN();  // the last total flow of 1 kg/h or more
    };

    void Advance(int track, double t, std::vector<JudgeEvent>& events);
    void Apply(int track, double t, Level level, double v);

    double Farther(int track, double a, double b) const;

    EngineLimits limits_;
    double reserveMinutes_;
    State now_;
    State beforeLast_;  // as it was before the last reading, which a reading at the same time replaces
    double lastT_ = 0.0;
    bool stepped_ = false;
};
