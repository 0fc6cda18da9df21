// The engines' temperatures at their FSUIPC offsets, as the public offset list gives them for piston
// engines: each a double, the EGT in degrees Rankine, the CHT in degrees Fahrenheit. No cylinders: FSUIPC
// has one of each per engine.
#pragma once

#include <cstdint>

#include "simlink/conversions.h"

// Engine 1's and engine 2's: the general engine EGT (0x08BE and 0x0956, 16384 = 860 C, are not a piston
// engine's true value, the list says) and the CHT.
constexpr std::uint32_t kEgtOffset[2] = {0x3B70, 0x3AB0};
constexpr std::uint32_t kChtOffset[2] = {0x08E8, 0x0980};

constexpr double kRankineAtZeroFahrenheit = 459.67;
inline double RankineFromCelsius(double celsius) { return FahrenheitFromCelsius(celsius) + kRankineAtZeroFahrenheit; }
inline double CelsiusFromRankine(double rankine) { return CelsiusFromFahrenheit(rankine - kRankineAtZeroFahrenheit); }
