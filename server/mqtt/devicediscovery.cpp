// The device-based config is made from the per-entity ones, so the two forms always hold the same
// entities, with the same unique_ids and device.
#include "server/mqtt/devicediscovery.h"

#include <nlohmann/json.hpp>

#include "base/jsontext.h"
#include "server/mqtt/mqttpayload.h"

namespace {

using Json = nlohmann::ordered_json;

// The per-entity configs' device id, "kovexfuel_STATION" with the station made safe for an id.
std::string DeviceId(const std::vector<MqttValue>& configs) {
    // front() needs at least one config. DiscoveryConfigs always gives 18, and each of them
    // carries the same identifier.
    return Json::parse(configs.front().second)["device"]["identifiers"][0].get<std::string>();
}

std::string DeviceTopicOf(const std::vector<MqttValue>& configs) { return "device/" + DeviceId(configs) + "/config"; }

// One device config holding the per-entity configs, each under its unique_id with its platform.
std::string DeviceConfigOf(const std::vector<MqttValue>& entities, const std::string& version) {
    // device stays null until the first entity, whose device and availability topic are then taken
    // for all of them, since every config of one station shares both.
    Json device, availability, components = Json::object();
    for (const MqttValue& entity : entities) {
        Json config = Json::parse(entity.second);
        if (device.is_null()) {
            device = config["device"];
            device["sw_version"] = version;
            availability = Json::array({{{"topic", config["availability_topic"]},
                                         {"payload_available", "online"},
                                         {"payload_not_available", "offline"}}});
        }
        // With the shared parts removed, each component holds only what sets it apart from the
        // others.
        config.erase("device");
        config.erase("availability_topic");
        // The platform is the topic's first level: "binary_sensor/kovexfuel_X_paused/config" gives
        // "binary_sensor". "p" is set first, and update appends the config's members after it.
        Json component = {{"p", entity.first.substr(0, entity.first.find('/'))}};  // "sensor/ID/config"
        component.update(config);
        // Keyed by unique_id, so a component keeps the same id it had in the per-entity form.
        components[config["unique_id"].get<std::string>()] = std::move(component);
    }
    const Json out = {{"dev", device},
                      {"o", {{"name", "kovex-server"}, {"sw", version}}},
                      {"availability", availability},
                      {"cmps", components}};
    return JsonText(out);
}

}  // namespace

std::string DeviceDiscoveryTopic(const std::string& station) { return DeviceTopicOf(DiscoveryConfigs(station)); }

std::string DeviceDiscoveryConfig(const std::string& station, const std::string& aircraft, const std::string& version) {
    return DeviceConfigOf(DiscoveryConfigs(station, aircraft), version);
}

std::vector<DiscoveryMessage> DiscoveryMessages(DiscoveryForm form, const std::string& station,
                                                const std::string& aircraft, const std::string& version, bool settle) {
    const std::vector<MqttValue> entities = DiscoveryConfigs(station, aircraft);
    // The other form's topics: migrated from before this form's configs go out, and cleared after
    // them.
    std::vector<std::string> others;
    std::vector<DiscoveryMessage> out;
    if (form == DiscoveryForm::Device) {
        for (const MqttValue& e : entities) others.push_back(e.first);
    } else {
        others.push_back(DeviceTopicOf(entities));
    }
    // The migrate payloads come first, so Home Assistant lets go of the old entities before the
    // new configs claim them.
    if (settle)
        for (const std::string& topic : others) out.push_back({topic, kMigrateDiscoveryPayload, false});
    if (form == DiscoveryForm::Device) {
        out.push_back({DeviceTopicOf(entities), DeviceConfigOf(entities, version), true});
    } else {
        for (const MqttValue& e : entities) out.push_back({e.first, e.second, true});
    }
    if (settle)
        for (const std::string& topic : others) out.push_back({topic, std::string(), true});
    return out;
}
