// The active exceedances as MQTT's alerts payload.
#pragma once

#include <string>
#include <vector>

#include "tools/record/exceedance.h"

// A JSON array, "[]" when none: [{"engine":2,"quantity":"oil_pressure_psi","level":"warning",
// "start":"2026-05-01T12:00:00.250Z","extreme":12.5}, ...], start in UTC from seconds since 1970.
std::string AlertsJson(const std::vector<Exceedance>& active);
