// Where a broker's password comes from when its URL names a user without one: a file or the
// environment, so that it shows in no process list, unit file or `systemctl show`.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "server/mqtt/mqtturl.h"

constexpr const char* kMqttPasswordVariable = "KOVEX_MQTT_PASSWORD";

// For each broker (with the option that named it) whose URL has a user but no password: the first
// line of passwordFile, without its line ending, when passwordFile is not empty; else the
// environment variable KOVEX_MQTT_PASSWORD when it is set and not empty. A password in the URL is
// kept as it is. warnings gets a line for a file that others than its owner can read and for each
// password given in a URL. False with the reason for a file that cannot be read, whose first line is
// empty, or that no broker takes.
bool FillMqttPasswords(const std::vector<std::pair<std::string, MqttAddress*>>& brokers,
                       const std::string& passwordFile, std::vector<std::string>& warnings, std::string& error);
