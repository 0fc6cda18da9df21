// Home Assistant's MQTT discovery in its two forms, and the move between them: one retained config per
// entity (DiscoveryConfigs; every Home Assistant, the default), or one per station holding them all
// (device-based discovery, Home Assistant 2024.11 and later). No MQTT library here, so every build has it.
#pragma once

#include <string>
#include <vector>

enum class DiscoveryForm { Entity, Device };

// One message of the discovery, its topic below "homeassistant/".
struct DiscoveryMessage {
    std::string topic;
    std::string payload;
    bool retain = true;
};

// What tells Home Assistant that a config is moving to the other form: it unloads the entities of the
// topic it comes on and keeps their settings for the configs that take them over.
constexpr const char* kMigrateDiscoveryPayload = "{\"migrate_discovery\":true}";

// The station's device-based config's topic below "homeassistant/": "device/kovexfuel_STATION/config".
std::string DeviceDiscoveryTopic(const std::string& station);
// Its payload: "dev" (the device of the per-entity configs, with sw_version), "o" (the origin: kovex-server
// and its version), "availability" shared by all (the station's status topic), and "cmps" holding every
// per-entity config under its unique_id, each with its platform ("p": "sensor" or "binary_sensor") and
// without the device and availability it shares.
std::string DeviceDiscoveryConfig(const std::string& station, const std::string& aircraft, const std::string& version);
// What goes out, in order, when the configs are due in form. With settle (a run's first connection), the
// configs move over from the other form as Home Assistant documents it, so that no entity is there twice
// and each keeps its settings: kMigrateDiscoveryPayload (not retained) on each of the other form's topics,
// then this form's configs (retained), then the other form's topics cleared (empty and retained). Without
// settle, this form's configs alone.
std::vector<DiscoveryMessage> DiscoveryMessages(DiscoveryForm form, const std::string& station,
                                                const std::string& aircraft, const std::string& version, bool settle);
