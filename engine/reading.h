// One reading of both engines as the dials show it: what the judge takes, from the panel's own road or a
// server's source alike.
#pragma once

#include <limits>

#include "engine/temperatures.h"

struct EngineReading {
    double fuelFlow[2];        // kg/h
    double oilPressure[2];     // psi
    double oilTemperature[2];  // degrees C
    bool running[2];
    bool paused;
    // Whether the source answers: false while --auto serves its built-in flight for want of a simulator,
    // or a simulator has gone away; such values are shown but never recorded as a flight.
    bool present = true;
    // Fuel on board in kg; NaN where the source gives none.
    double fuelOnBoard = std::numeric_limits<double>::quiet_NaN();
    // Each engine's EGT and CHT as checked (CheckedTemperatures); NaN and no cylinders where none is known.
    EngineTemperatures temperature[2];
};
