// Test support: the scripted twin-engine flight the test simulators play, in each simulator's units.
#pragma once

#include "simlink/conversions.h"
#include "sources/flightmodel.h"

namespace script {

constexpr double kKgPerPound = 0.45359237;
constexpr double kPoundsPerGallon = 6.0;  // the fuel density the test FlightGear names
constexpr double kKgPerGallon = kAvgasKgPerUsGallon;  // what the test X-Plane's tank capacity is counted in
constexpr double kTankShare = 0.5;        // each main tank's share of X-Plane's fuel capacity

inline FlightModel FlightAt(double seconds) {
    FlightModel model;
    FlightModelReset(model);
    FlightModelAdvance(model, seconds);
    return model;
}

inline double Fahrenheit(double celsius) { return celsius * 9.0 / 5.0 + 32.0; }

}  // namespace script
