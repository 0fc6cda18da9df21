// The exceedance judge: each engine's values against the printed limits, with the 2 s rule.
// Pure code, so every build has it.
#pragma once

#include <vector>

#include "engine/limits.h"
#include "tools/mqtt/mqttpayload.h"

// Where a value lies against the printed bands: oil pressure is judged only on an engine that has run for
// more than 10 s (a stopped or starting engine has none).
Level LevelOf(Quantity quantity, double value, bool runningLong);

struct Exceedance {
    int engine;  // 1 or 2
    Quantity quantity;
    Level level;
    double start;    // seconds, when the value first went beyond
    double end;      // when it came back within; negative while it lasts
    double extreme;  // the value farthest from the green band meanwhile
};

struct JudgeEvent {
    bool started;  // else ended
    Exceedance exceedance;
};

class ExceedanceJudge {
public:
    // One reading at time t (seconds, never going back): the exceedances that began to count (2 s beyond)
    // or ended (2 s back within), in that order.
    std::vector<JudgeEvent> Step(double t, const MqttReading& reading);
    // Those counting now, by engine, quantity and level.
    std::vector<Exceedance> Active() const;

private:
    struct Track {
        double beyondSince = -1.0;
        double backSince = -1.0;
        bool active = false;
        double extreme = 0.0;
    };
    Track tracks_[2][3][2];  // engine, quantity, level (caution, warning)
    bool wasRunning_[2] = {};
    double runningSince_[2] = {};
};
