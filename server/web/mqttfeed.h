// The web page fed from a broker instead of this server's own values: one station's topics drive the
// page, and /stations shows every station the broker knows.
#pragma once

#include <functional>
#include <string>

#include "engine/limits.h"
#include "server/mqtt/mqtturl.h"

// Starts the subscriber and the thread that pushes the station's values to browsers, and registers
// /stations and /stations.json; call before StartWebServer. limitsOf gives the limits for the aircraft
// the station names (called only when that changes); none: the printed bands. False with the reason in
// error (a build without MQTT, a client that cannot be set up).
bool StartWebFromMqtt(const MqttAddress& broker, const std::string& station,
                      std::function<EngineLimits(const std::string&)> limitsOf, std::string& error);
void StopWebFromMqtt();
