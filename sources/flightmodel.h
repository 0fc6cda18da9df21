// A small scripted twin-engine model: start-up, idle, run-up, take-off, climb, cruise, pause and menu, the
// mixture leaned in the cruise, and a descent with the power pulled back at once.
#pragma once

#include <cstdint>

#include "engine/aircraft.h"
#include "engine/temperatures.h"

// The built-in twin's engines have six cylinders each.
constexpr int kModelCylinders = 6;

// The mixture sets the fuel-air ratio over the chemically exact one: 0.6 + 0.7 x mixture (1.3 full rich).
// Best power lies near 1.15, best economy near 0.95; each cylinder's EGT peaks between them, near 1.0,
// its own share of the fuel differing by a few percent, so the leanest cylinder peaks first as the
// mixture is leaned. The flow follows the ratio: leaning from full rich to peak saves about a quarter.
constexpr double kBestPowerMixture = (1.15 - 0.6) / 0.7;
constexpr double kBestEconomyMixture = (0.95 - 0.6) / 0.7;

struct EngineModel {
    double rpm;
    double fuelFlowKgh;
    double oilPressPsi;  // in the units the panel's pressure scale is printed in
    double oilTempC;
    bool running;        // combustion
    double mixture;      // the lever: 1 full rich, 0 idle cut-off
    double egtC[kModelCylinders];  // each cylinder's exhaust gas
    double chtC[kModelCylinders];  // each cylinder's head
};

struct FlightModel {
    double scriptSeconds;  // time along the scripted flight, also while paused
    EngineModel engine[2];
    double fuelKg[2];           // left and right main tank
    std::int32_t capacityGal[2];
    bool paused;
    bool inMenu;
};

constexpr double kAmbientC = 15.0;

// The built-in twin as a simulator names its aircraft: type designator KVXT, tail KVX01, ATC type KOVEX,
// title "KOVEX Twin (built-in flight)".
AircraftName FlightModelAircraft();

void FlightModelReset(FlightModel& model);
// Moves the model on by some seconds of simulator time; pause and menu phases freeze the aircraft.
void FlightModelAdvance(FlightModel& model, double seconds);
// A cylinder's EGT settled at a load (0 idle to 1 full power) and mixture, deg C: what the probe reads
// after its few seconds of lag. engine 0 or 1, cylinder 0 to kModelCylinders - 1.
double SettledEgtC(int engine, int cylinder, double load, double mixture);
// Both engines' temperatures as a source hands them over: every cylinder's EGT and CHT, and the
// hottest's as the engine's own.
TwinTemperatures ModelTemperatures(const FlightModel& model);
// The phase at the model's time, for people watching a demo: "engines off", "start 1", "cruise" ...
const char* FlightModelPhase(const FlightModel& model);
