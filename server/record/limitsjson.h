// The limits a flight is judged by as JSON, the same shape wherever they are stored or handed out.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/limits.h"

// For each quantity ("fuel_flow_kgph", ...): "origin" ("printed", "simulator", "profile"), "green" [low,
// high], "caution" and "warning" each {"below": x, "above": y} (null where that side is not judged), and
// "bands", the scale's stretches from low to high ({"from", "to", "level"}: "normal", "caution",
// "warning"; null an open end), which the flight pages draw.
nlohmann::ordered_json LimitsJson(const EngineLimits& limits);
