// Raw simulator values to gauge units and needle angles (degrees, clockwise from the needle image's up).
#pragma once

#include <cstdint>

// Kilograms in the pound of the simulator's fuel flows, as the panel counts them (the exact pound is
// 0.45359237). Every source that turns kilograms into those pounds divides by this one, so that a flow
// reaches the needle, the page and a recording as the source gave it.
constexpr double kKgPerPound = 0.4536;

// Avgas 100LL's standard density (about 6.0 lb per US gallon): the one density by which kilograms of
// fuel become gallons and back, for the tanks a simulator counts in gallons and for the gallons an
// engine monitor's data log counts in.
constexpr double kAvgasKgPerLitre = 0.72;
constexpr double kLitresPerUsGallon = 3.785411784;
constexpr double kAvgasKgPerUsGallon = kAvgasKgPerLitre * kLitresPerUsGallon;
double UsGallonsPerHour(double kgPerHour);
// Inline, so the simulator bridges take them without the panel's library.
inline double FahrenheitFromCelsius(double celsius) { return celsius * 1.8 + 32.0; }
inline double CelsiusFromFahrenheit(double fahrenheit) { return (fahrenheit - 32.0) * 5.0 / 9.0; }

double FuelFlowKgPerHour(double poundsPerHour);
float FuelFlowAngle(double kgPerHour);
double OilPressureValue(std::uint16_t raw);
float OilPressureAngle(double pressure);
double OilTemperatureValue(std::int16_t raw);
float OilTemperatureAngle(double temperature);
// Fuel burnt in one second at the given flow, in kilograms.
double FuelPerSecond(double kgPerHour);
