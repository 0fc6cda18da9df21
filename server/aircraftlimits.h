// The aircraft flown and the limits in force for it: a profile the user wrote for it, else the
// simulator's own arcs, else the bands the dials print; one line whenever either changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/aircraft.h"
#include "engine/limits.h"
#include "engine/temperatures.h"

// Where profiles are looked for unless --aircraft-dir says: beside the panel's settings file, the folder
// "aircraft" in $XDG_CONFIG_HOME/kovexfuel (~/.config/kovexfuel) where HOME is a POSIX path, else in the
// current folder (on Windows the panel's own folder, which holds KOVEXFuel.INI).
std::string DefaultAircraftDir();
// The profiles' folder; empty: DefaultAircraftDir(). A folder given that is not there is said now. Starts
// the folder's watch and waits for its first read: call it before anything looks limits up.
void UseAircraftDir(const std::string& dir);

// Takes what the source says now (called each turn the watch steps); cheap when nothing changed: no file
// is read here. The folder's watch reads it again on a thread of its own whenever its files change, and
// the read is taken in at the next call; its refused files are said then, once.
void FollowAircraft(const AircraftName& name, const std::optional<SimulatorArcs>& oilPressure,
                    const std::optional<SimulatorArcs>& oilTemperature);
// What the last FollowAircraft settled: the aircraft and the limits the judge, the page and MQTT use.
const AircraftName& AircraftInForce();
const EngineLimits& LimitsInForce();
// The tanks' capacity in kg the aircraft's profile gives; 0 when none does.
double TanksInForce();

// The fuel on board a source gives (nothing: none) as the judge and the screens take it: NaN for none, and
// for a quantity that is not a number, below 0 or above ten times the tanks' capacity (the profile's, else
// fuel::kUnknownTanksKg), which is said in one line at most once a minute for each source.
double FuelOnBoardInForce(const std::optional<double>& kg, const std::string& source, std::uint32_t nowMs);

// The engines' temperatures a source gives as the screens and MQTT take them (CheckedTemperatures): a value
// that is not a number or lies outside -60..1200 C reads NaN, which is said in one line at most once a
// minute for each source.
TwinTemperatures TemperaturesInForce(const TwinTemperatures& raw, const std::string& source, std::uint32_t nowMs);

// The limits for an aircraft a followed station names (its label): a matching profile's in the folder's
// latest read, else printed. Any thread; waits for UseAircraftDir when called before it.
EngineLimits LimitsForStation(const std::string& aircraft);
