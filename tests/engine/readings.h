// Readings the judge's, the engine watch's and the panel's alert tests start from.
#pragma once

#include "engine/reading.h"

// Both engines running at the given fuel flow (kg/h), oil pressure (psi) and oil temperature (C).
inline EngineReading BothRunning(double fuelFlow, double oilPressure, double oilTemperature) {
    EngineReading r{};
    for (int e = 0; e < 2; ++e) {
        r.fuelFlow[e] = fuelFlow;
        r.oilPressure[e] = oilPressure;
        r.oilTemperature[e] = oilTemperature;
        r.running[e] = true;
    }
    return r;
}

// Both engines running in the green: 250 kg/h, 60 psi, 80 C.
inline EngineReading Green() { return BothRunning(250.0, 60.0, 80.0); }
