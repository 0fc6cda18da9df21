// When a flight begins and ends. Pure code, so every build has it.
#pragma once

enum class FlightChange { None, Begins, Ends };

class FlightRules {
public:
    // At time t (seconds): whether an engine runs and whether the source answers. A flight begins when
    // an engine runs (found running counts as starting) and ends when no engine has run, or the source
    // has been gone, for 60 s.
    FlightChange Step(double t, bool anyRunning, bool present);
    bool InFlight() const { return inFlight_; }

private:
    bool inFlight_ = false;
    double lastAlive_ = 0.0;  // the last time an engine ran on a present source
};
