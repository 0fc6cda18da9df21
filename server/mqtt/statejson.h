// Reading a station's retained "state" back: the JSON object the publisher writes, as it comes off the
// network, so anything unexpected is refused rather than trusted.
#pragma once

#include <string>

#include "server/mqtt/mqttpayload.h"

// Fills reading from {"engine1":{"fuel_flow_kgph":N,"oil_pressure_psi":N,"oil_temperature_c":N,
// "running":B},"engine2":{...},"paused":B,...}, and "fuel_on_board_kg" where it is a number (null or
// missing: none known, NaN), each engine's "egt_c", "cht_c" (null or missing: none known) and
// "egt_cylinders_c", "cht_cylinders_c" (arrays of at most 6, null for a cylinder none is known of;
// missing: none), each within -60..1200 C; other keys are ignored. False, with the reason in why
// (plain words and numbers, none of the payload's text), when it is not such an object, or a value is
// missing, of the wrong type, not finite, or beyond its dial's scale by more than the scale's span.
bool ParseStateJson(const std::string& json, MqttReading& reading, std::string& why);
// The same, and the source the state names in "source" (e.g. "xplane"): empty when it names none, or
// anything but 1 to 32 letters, digits, '.', '-' or '_' (a source that cannot be shown as it is, ignored
// rather than the state refused).
bool ParseStateJson(const std::string& json, MqttReading& reading, std::string& source, std::string& why);
// The same, and the aircraft the state names in "aircraft" through AircraftTextOnce: empty when it
// names none or it is not a string (ignored rather than the state refused).
bool ParseStateJson(const std::string& json, MqttReading& reading, std::string& source, std::string& aircraft,
                    std::string& why);
