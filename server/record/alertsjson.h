// The active exceedances as MQTT's alerts payload, written here and read back from a broker.
#pragma once

#include <string>
#include <vector>

#include "engine/judge.h"

// A JSON array, "[]" when none: [{"engine":2,"quantity":"oil_pressure_psi","level":"warning",
// "start":"2026-05-01T12:00:00.250Z","extreme":12.5}, ...], start in UTC from seconds since 1970.
std::string AlertsJson(const std::vector<Exceedance>& active);
// Reads such an array as it comes off a broker, where anyone may publish: engine 1 or 2 with an engine's
// quantity or engine 0 (the aircraft) with "fuel_endurance_min", a known level, a finite extreme, at most one entry for each engine, quantity and level. The
// start is not read (it is left 0), nor are other keys. False, with the reason in why (plain words,
// none of the payload's text), for anything else; an empty payload (a cleared topic) reads as none.
bool ParseAlertsJson(const std::string& json, std::vector<Exceedance>& active, std::string& why);
