// The aircraft flown and the limits in force for it: a profile the user wrote for it, else the
// simulator's own arcs, else the bands the dials print; one line whenever either changes.
#pragma once

#include <optional>

#include "engine/aircraft.h"
#include "engine/limits.h"

// Takes what the source says now (called each turn the watch steps); cheap when nothing changed.
void FollowAircraft(const AircraftName& name, const std::optional<SimulatorArcs>& oilPressure,
                    const std::optional<SimulatorArcs>& oilTemperature);
// What the last FollowAircraft settled: the aircraft and the limits the judge, the page and MQTT use.
const AircraftName& AircraftInForce();
const EngineLimits& LimitsInForce();
