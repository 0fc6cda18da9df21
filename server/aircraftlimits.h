// The aircraft flown and the limits in force for it: a profile the user wrote for it, else the
// simulator's own arcs, else the bands the dials print; one line whenever either changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/aircraft.h"
#include "engine/limits.h"

// Where profiles are looked for unless --aircraft-dir says: beside the panel's settings file, the folder
// "aircraft" in $XDG_CONFIG_HOME/kovexfuel (~/.config/kovexfuel) where HOME is a POSIX path, else in the
// current folder (on Windows the panel's own folder, which holds KOVEXFuel.INI).
std::string DefaultAircraftDir();
// The profiles' folder; empty: DefaultAircraftDir(). A folder given that is not there is said now.
void UseAircraftDir(const std::string& dir);

// Takes what the source says now (called each turn the watch steps); cheap when nothing changed. The
// folder is read again whenever the aircraft changes, so a profile edited applies to the next aircraft
// loaded.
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

// The limits for an aircraft a followed station names (its label): a matching profile's, else printed.
EngineLimits LimitsForStation(const std::string& aircraft);
