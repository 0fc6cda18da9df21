// Payloads of the MQTT publisher, through the conversions the panel draws with.
#include "server/mqtt/mqttpayload.h"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/utctime.h"
#include "engine/aircraft.h"
#include "engine/fuel.h"
#include "base/jsontext.h"

#include "simlink/panelreading.h"
#include "simlink/panelvariables.h"

namespace {

// The kind chooses which field of the reading TopicNumber returns and whether TopicPayload writes
// a boolean.
enum class Kind { Flow, Pressure, Temperature, Running, Paused, FuelOnBoard, Endurance, Egt, Cht };

struct Topic {
    const char* name;
    int engine;  // 0 or 1
    Kind kind;
    double deadBand;  // well below what a needle shows, so a subscriber sees every visible move
};
// The index into this table is the topic number that TopicName, TopicNumber, TopicMoved and
// TopicPayload all take. A flow dead band of 0.5 means 100.0 to 100.4 kg/h publishes nothing,
// while 100.0 to 100.5 does.
constexpr Topic kTopics[kMqttTopicCount] = {
    {"engine1/fuel_flow_kgph", 0, Kind::Flow, 0.5},       {"engine1/oil_pressure_psi", 0, Kind::Pressure, 0.1},
    {"engine1/oil_temperature_c", 0, Kind::Temperature, 0.1}, {"engine1/running", 0, Kind::Running, 0.5},
    {"engine2/fuel_flow_kgph", 1, Kind::Flow, 0.5},       {"engine2/oil_pressure_psi", 1, Kind::Pressure, 0.1},
    {"engine2/oil_temperature_c", 1, Kind::Temperature, 0.1}, {"engine2/running", 1, Kind::Running, 0.5},
    {"paused", 0, Kind::Paused, 0.5},
    {"fuel_on_board_kg", 0, Kind::FuelOnBoard, 0.5},       {"endurance_min", 0, Kind::Endurance, 0.5},
    {"engine1/egt_c", 0, Kind::Egt, 1.0},                  {"engine1/cht_c", 0, Kind::Cht, 1.0},
    {"engine2/egt_c", 1, Kind::Egt, 1.0},                  {"engine2/cht_c", 1, Kind::Cht, 1.0},
};

using Json = nlohmann::ordered_json;  // members in the order written, as docs/mqtt.md shows them


const char* Bool(bool value) { return value ? "true" : "false"; }

// The fuel on board, NaN while none is known.
double KnownFuel(const MqttReading& r) { return std::isfinite(r.fuelOnBoard) && r.fuelOnBoard >= 0.0 ? r.fuelOnBoard : NAN; }

}  // namespace

// Milliseconds since the epoch; duration_cast drops any finer part.
std::string UtcText(std::chrono::system_clock::time_point time) {
    return UtcMsText(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

namespace {

struct Sensor {
    const char* id;  // the topic's last level
    const char* name;
    const char* unit;         // null: a binary sensor
    const char* deviceClass;  // null: none fits
};
// Each row becomes two configs, one for engine1 and one for engine2.
constexpr Sensor kEngineSensors[] = {
    {"fuel_flow_kgph", "fuel flow", "kg/h", nullptr},
    {"oil_pressure_psi", "oil pressure", "psi", "pressure"},
    {"oil_temperature_c", "oil temperature", "\xc2\xb0" "C", "temperature"},
    {"running", "running", nullptr, "running"},
    {"egt_c", "EGT", "\xc2\xb0" "C", "temperature"},
    {"cht_c", "CHT", "\xc2\xb0" "C", "temperature"},
};
// The aircraft's own, at the station's level.
constexpr Sensor kFuelSensors[] = {
    {"fuel_on_board_kg", "fuel on board", "kg", "weight"},
    {"endurance_min", "fuel endurance", "min", "duration"},
};

// Home Assistant's ids take letters, digits, '_' and '-' only.
bool IdCharacter(char c) {
    // ASCII ranges only, so each byte of a multi-byte UTF-8 character fails and is replaced.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// FNV-1a over the name's bytes: short, and the same on every machine and build.
std::string ShortHash(const std::string& text) {
    // The 32-bit FNV-1a offset basis and prime.
    std::uint32_t hash = 2166136261u;
    // The unsigned char cast hashes bytes above 127 the same whether char is signed or not. The
    // product wraps modulo 2^32.
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    static const char kHex[] = "0123456789abcdef";
    std::string out(8, '0');
    // Fills from the last digit, four bits at a time, giving 8 lowercase hex digits, most
    // significant first, with leading zeros kept.
    for (int i = 7; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = kHex[hash & 0x0F];
    return out;
}

}  // namespace

std::string StationIdOf(const std::string& station) {
    std::string id;
    bool lossless = true;
    for (const char c : station) {
        lossless = lossless && IdCharacter(c);
        id += IdCharacter(c) ? c : '_';
    }
    // A station made only of allowed characters is its own id. Any replaced character adds "_" and
    // the hash of the original name, so "Left Seat" gives "Left_Seat_" plus 8 hex digits and
    // cannot meet the station "Left_Seat".
    return lossless ? id : id + "_" + ShortHash(station);
}

namespace {

std::string Config(const std::string& station, const std::string& aircraft, const std::string& objectId,
                   const std::string& id, const std::string& name, const char* unit, const char* deviceClass) {
    // Topics use the station as given. Only ids go through StationIdOf.
    const std::string base = "kovexfuel/" + station + "/";
    Json config = {{"name", name}, {"unique_id", objectId}, {"state_topic", base + id},
                   {"availability_topic", base + "status"}};
    // A unit makes a numeric sensor; no unit makes a binary sensor, whose payloads match the
    // "true" and "false" TopicPayload writes.
    if (unit) {
        config["unit_of_measurement"] = unit;
        config["state_class"] = "measurement";
    } else {
        config["payload_on"] = "true";
        config["payload_off"] = "false";
    }
    if (deviceClass) config["device_class"] = deviceClass;
    // The identifier is the same for every config of one station, so all of them land on one
    // device. DeviceId in the device-based form reads it back.
    config["device"] = {{"identifiers", Json::array({"kovexfuel_" + StationIdOf(station)})},
                        {"name", "KOVEXFuel " + station},
                        {"manufacturer", "KOVEXFuel"},
                        {"model", aircraft.empty() ? std::string("kovex-server") : AircraftTextOnce(aircraft)}};
    return JsonText(config);
}

}  // namespace

MqttReading ReadingOf(const FlightSample& sample, double fuelOnBoardKg, const TwinTemperatures& temperatures) {
    // Engine values come from the sample; fuel on board and temperatures come from the caller as
    // given.
    MqttReading r = EngineReadingOf(sample);
    r.fuelOnBoard = fuelOnBoardKg;
    r.temperature[0] = temperatures[0];
    r.temperature[1] = temperatures[1];
    return r;
}

const char* TopicName(std::size_t i) { return kTopics[i].name; }

double TopicNumber(const MqttReading& r, std::size_t i) {
    // The engine index matters only for the per-engine kinds. Paused, fuel on board and endurance
    // ignore it.
    const int e = kTopics[i].engine;
    switch (kTopics[i].kind) {
        case Kind::Flow: return r.fuelFlow[e];
        case Kind::Pressure: return r.oilPressure[e];
        case Kind::Temperature: return r.oilTemperature[e];
        case Kind::Running: return r.running[e] ? 1.0 : 0.0;
        case Kind::FuelOnBoard: return KnownFuel(r);
        case Kind::Endurance: return EnduranceMinutes(r);
        case Kind::Egt: return r.temperature[e].egtC;
        case Kind::Cht: return r.temperature[e].chtC;
        case Kind::Paused: break;
    }
    // Paused falls through to here, as would a kind outside the enum.
    return r.paused ? 1.0 : 0.0;
}

bool TopicMoved(std::size_t i, double now, double before) {
    // NaN equals nothing, so it is handled apart: a value becoming NaN or a NaN becoming a number
    // counts as moved, and NaN to NaN does not.
    if (std::isnan(now) || std::isnan(before)) return std::isnan(now) != std::isnan(before);
    return std::fabs(now - before) >= kTopics[i].deadBand;
}

std::string TopicPayload(const MqttReading& r, std::size_t i) {
    const Kind kind = kTopics[i].kind;
    const double number = TopicNumber(r, i);
    // Running and paused publish "true" or "false", as their binary sensor configs expect.
    if (kind == Kind::Running || kind == Kind::Paused) return Bool(number != 0.0);
    // An unknown value publishes "None", and any other value publishes with one decimal.
    return std::isnan(number) ? "None" : OneDecimalText(number);
}

std::string StateJson(const MqttReading& r, std::chrono::system_clock::time_point time, const std::string& source,
                      const std::string& aircraft) {
    Json state = Json::object();
    // known writes NaN as JSON null. Flow, pressure and oil temperature below go through
    // OneDecimal without this check.
    const auto known = [](double v) { return std::isnan(v) ? Json(nullptr) : Json(OneDecimal(v)); };
    const auto cylinders = [&](int count, const double* values) {
        Json out = Json::array();
        for (int c = 0; c < count; ++c) out.push_back(known(values[c]));
        return out;
    };
    for (int e = 0; e < 2; ++e) {
        const EngineTemperatures& t = r.temperature[e];
        Json& engine = state["engine" + std::to_string(e + 1)];
        engine = {{"fuel_flow_kgph", OneDecimal(r.fuelFlow[e])},
                  {"oil_pressure_psi", OneDecimal(r.oilPressure[e])},
                  {"oil_temperature_c", OneDecimal(r.oilTemperature[e])},
                  {"running", r.running[e]},
                  {"egt_c", known(t.egtC)},
                  {"cht_c", known(t.chtC)}};
        // The cylinder arrays are written only when the source gives cylinders, so the key is
        // absent rather than empty.
        if (t.egtCylinders > 0) engine["egt_cylinders_c"] = cylinders(t.egtCylinders, t.egtCylinderC);
        if (t.chtCylinders > 0) engine["cht_cylinders_c"] = cylinders(t.chtCylinders, t.chtCylinderC);
    }
    state["paused"] = r.paused;
    state["fuel_on_board_kg"] = known(KnownFuel(r));
    state["endurance_min"] = known(EnduranceMinutes(r));
    state["time"] = UtcText(time);
    if (!source.empty()) state["source"] = source;
    if (!aircraft.empty()) state["aircraft"] = AircraftTextOnce(aircraft);
    // present is written only when false, so a present reading carries no such key.
    if (!r.present) state["present"] = false;
    return JsonText(state);
}

// Produces 6 engine sensors for each of 2 engines, 2 warnings, 2 fuel sensors, low fuel and
// paused: 18 configs, never empty.
std::vector<MqttValue> DiscoveryConfigs(const std::string& station, const std::string& aircraft) {
    std::vector<MqttValue> out;
    for (int e = 1; e <= 2; ++e) {
        for (const Sensor& s : kEngineSensors) {
            const std::string id = "engine" + std::to_string(e) + "/" + s.id;
            // The unique_id joins the station id, engine and sensor: station "Left" gives
            // "kovexfuel_Left_engine1_fuel_flow_kgph".
            const std::string objectId = "kovexfuel_" + StationIdOf(station) + "_engine" + std::to_string(e) + "_" + s.id;
            // Sensors without a unit go under the binary_sensor platform.
            out.emplace_back(std::string(s.unit ? "sensor/" : "binary_sensor/") + objectId + "/config",
                             Config(station, aircraft, objectId, id, "engine " + std::to_string(e) + " " + s.name,
                                    s.unit, s.deviceClass));
        }
    }
    // On while the engine has a warning (kovexfuel/STATION/engineN/warning, from the exceedance judge).
    for (int e = 1; e <= 2; ++e) {
        const std::string objectId = "kovexfuel_" + StationIdOf(station) + "_engine" + std::to_string(e) + "_warning";
        out.emplace_back("binary_sensor/" + objectId + "/config",
                         Config(station, aircraft, objectId, "engine" + std::to_string(e) + "/warning",
                                "engine " + std::to_string(e) + " warning", nullptr, "problem"));
    }
    for (const Sensor& s : kFuelSensors) {
        const std::string objectId = "kovexfuel_" + StationIdOf(station) + "_" + s.id;
        out.emplace_back("sensor/" + objectId + "/config",
                         Config(station, aircraft, objectId, s.id, s.name, s.unit, s.deviceClass));
    }
    // On while fuel is low (kovexfuel/STATION/low_fuel, from the judge's fuel endurance caution).
    const std::string lowFuel = "kovexfuel_" + StationIdOf(station) + "_low_fuel";
    // Low fuel is a binary sensor of class problem, like the engine warnings.
    out.emplace_back("binary_sensor/" + lowFuel + "/config",
                     Config(station, aircraft, lowFuel, "low_fuel", "low fuel", nullptr, "problem"));
    const std::string paused = "kovexfuel_" + StationIdOf(station) + "_paused";
    // Paused has no device class, so Home Assistant shows it as a plain on/off sensor.
    out.emplace_back("binary_sensor/" + paused + "/config",
                     Config(station, aircraft, paused, "paused", "paused", nullptr, nullptr));
    return out;
}
