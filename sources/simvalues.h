// A simulator's values in the units the offsets count in, their conversions from the units X-Plane
// and FlightGear give, and their encoding into the offset space.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "engine/temperatures.h"

// Anything not known stays 0; non-finite and out-of-range values are tamed when written.
struct SimValues {
    double fuelFlowPph[2] = {};
    double oilPressurePsi[2] = {};
    double oilTemperatureC[2] = {};
    double running[2] = {};  // 1 while the engine burns fuel
    double paused = 0.0;
    double tankCapacityGal[2] = {};  // left and right main tank, US gallons
    double tankLevel[2] = {};        // fraction of the capacity
    double fuelOnBoardKg = std::numeric_limits<double>::quiet_NaN();  // all tanks; NaN: the simulator gives none
    // Each engine's EGT and CHT in deg C, the hottest cylinder's where it has cylinders; NaN: none given.
    double egtC[2] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    double chtC[2] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
};

// The hottest of each engine's EGT and CHT into values, as WriteSimValues puts them at their offsets.
void TakeHottest(const TwinTemperatures& temperatures, SimValues& values);

double PoundsPerHourFromKgPerSecond(double kgPerSecond);
// US gallons of fuel of this many kilograms, for a simulator that counts its tanks by mass.
double GallonsFromKg(double kg);

// A simulator's instrument lighting ratio as served: held within 0..1; nothing when it is not finite
// (a property the aircraft lacks).
std::optional<double> LightingRatio(double ratio);

// Writes every value at its offset in space (kOffsetSpaceSize bytes): flows as doubles, flags 1 or 0,
// the menu flag 0, capacities in whole gallons and levels with 8388608 for a full tank, the fuel on board
// at 0x126C in whole pounds (0 when not given or not finite), as a
// simulator's FSUIPC interface does; the oil words as the built-in flight writes them, so the panel's
// conversions read them as the same psi and degrees Celsius on the dials, each held within 0..102 psi
// and -35..145 C (just past the printed scales); each engine's EGT in degrees Rankine and CHT in degrees
// Fahrenheit as doubles (simlink/engineoffsets.h), 0 where none is given or it lies outside -60..1200 C
// (FSUIPC's 0 for an engine without). A value that is not finite reads 0.
void WriteSimValues(const SimValues& values, std::uint8_t* space);

// The values in one line: "eng1 120.5 pph 60.0 psi 80.0 C on | eng2 ... | paused 0".
std::string DescribeSimValues(const SimValues& values);
