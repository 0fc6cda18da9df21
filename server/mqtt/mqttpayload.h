// What the MQTT publisher sends: the panel's values in dial units, their topics and payloads, and Home
// Assistant's discovery configs. No MQTT library here, so every build has it.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/onedecimal.h"  // every payload carries its values so
#include "engine/reading.h"
#include "engine/temperatures.h"

struct FlightSample;

// One sample as the panel's dials show it.
using MqttReading = EngineReading;

// Through the panel's own conversions; values that are not finite read 0. The fuel on board (kg, NaN: none
// known) and the engines' temperatures are the server's own, checked already.
MqttReading ReadingOf(const FlightSample& sample, double fuelOnBoardKg = std::numeric_limits<double>::quiet_NaN(),
                      const TwinTemperatures& temperatures = TwinTemperatures{});


// A topic below "kovexfuel/STATION/" (or "homeassistant/") and its payload.
using MqttValue = std::pair<std::string, std::string>;

// The value topics, numbered 0 to kMqttTopicCount - 1 in the same order everywhere.
constexpr std::size_t kMqttTopicCount = 15;
// Topic i's name below "kovexfuel/STATION/", e.g. "engine1/fuel_flow_kgph".
const char* TopicName(std::size_t i);
// The number topic i stands for in the reading: its value, or 1 and 0 for a switch; NaN for the fuel on
// board ("fuel_on_board_kg"), the endurance ("endurance_min") and an engine's EGT or CHT ("engine1/egt_c",
// "engine1/cht_c": the hottest cylinder's where it has cylinders) while none is known.
double TopicNumber(const MqttReading& reading, std::size_t i);
// Whether topic i's number moved from before by its dead band (0.5 kg/h, 0.1 psi, 0.1 C, 0.5 kg, 0.5 min,
// 1 C for an EGT or CHT)
// or more, or became known or unknown; a switch, whenever it flips.
bool TopicMoved(std::size_t i, double now, double before);
// Topic i's payload: plain decimal text with one decimal and a full stop whatever the locale, "None" (Home
// Assistant's word for unknown) for a number not known, or "true" and "false".
std::string TopicPayload(const MqttReading& reading, std::size_t i);

// Every value of the reading, with one decimal, as one JSON object with the time in UTC, e.g.
// {"engine1":{"fuel_flow_kgph":210.5,...,"running":true},"engine2":{...},"paused":false,
// "fuel_on_board_kg":212.0,"endurance_min":25.4,"time":"...Z"} (the fuel and endurance null while unknown),
// each engine with "egt_c" and "cht_c" (the hottest cylinder's; null while unknown) and, where the source
// gives cylinders, "egt_cylinders_c" and "cht_cylinders_c" (arrays, null for a cylinder whose value was
// refused),
// and "source":"xplane" after the time when a source is named (a server following the broker records
// the station's flights under it), "aircraft":"BE58" when the aircraft flown is named (its label, made
// safe as AircraftTextOnce makes it), and "present":false when the source does not answer.
std::string StateJson(const MqttReading& reading, std::chrono::system_clock::time_point time,
                      const std::string& source = std::string(), const std::string& aircraft = std::string());
// ISO 8601 in UTC with milliseconds, e.g. "2026-05-01T12:00:00.250Z".
std::string UtcText(std::chrono::system_clock::time_point time);
// The station's part of its Home Assistant ids (device, unique_ids, config topics): the name itself where it
// is letters, digits, '_' and '-' only; else each other byte made '_' and "_" and 8 hex digits of a hash
// of the exact name added, so that two names never share an id because the characters they differ in
// were replaced ("a.b" and "a_b").
std::string StationIdOf(const std::string& station);
// Retained discovery configs: topic (from "homeassistant/") and JSON payload, one per value, and one
// binary sensor per engine (device class problem) on while it has a warning, one on while fuel is low
// ("low_fuel"), sensors for the fuel on board (kg) and the endurance (min), and each engine's EGT and CHT
// (deg C, device class temperature). The device's model is the
// aircraft flown (its label), "kovex-server" while none is named.
std::vector<MqttValue> DiscoveryConfigs(const std::string& station, const std::string& aircraft = std::string());
