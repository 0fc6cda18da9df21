#include "server/record/flightrules.h"

namespace {
// Both engines stopped and a source gone count alike: a gone source reads every engine stopped.
constexpr double kQuietEnds = 60.0;
}  // namespace

FlightChange FlightRules::Step(double t, bool anyRunning, bool present) {
    const bool alive = anyRunning && present;
    if (alive) lastAlive_ = t;
    if (!inFlight_ && alive) {
        inFlight_ = true;
        return FlightChange::Begins;
    }
    if (inFlight_ && t - lastAlive_ >= kQuietEnds) {
        inFlight_ = false;
        return FlightChange::Ends;
    }
    return FlightChange::None;
}
