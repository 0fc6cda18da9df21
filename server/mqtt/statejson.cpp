// A state through nlohmann's parser (which refuses invalid UTF-8 and numbers beyond a double), then
// checked value by value against the dials' scales.
#include "server/mqtt/statejson.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/aircraft.h"
#include "engine/fuel.h"
#include "engine/limits.h"
#include "engine/temperatures.h"

namespace {

using Json = nlohmann::json;

using limits::kFuelFlowScale;
using limits::kOilPressureScale;
using limits::kOilTemperatureScale;

// The shortest text that reads back the same, with a full stop whatever the locale.
std::string Number(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

bool Value(const Json& engine, const char* engineName, const char* name, const DialScale& scale, double& out,
           std::string& why) {
    const auto it = engine.find(name);
    if (it == engine.end() || !it->is_number()) {
        why = std::string(engineName) + "." + name + " is " + (it == engine.end() ? "missing" : "not a number");
        return false;
    }
    out = it->get<double>();
    if (!scale.Sane(out)) {
        why = std::string(engineName) + "." + name + " = " + Number(out) + " is far beyond the dial's scale";
        return false;
    }
    return true;
}

bool Flag(const Json& object, const std::string& where, const char* name, bool& out, std::string& why) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_boolean()) {
        why = where + name + " is " + (it == object.end() ? "missing" : "not true or false");
        return false;
    }
    out = it->get<bool>();
    return true;
}

// An engine temperature: a number within -60..1200 C, or null (none known). A value the source refused is
// sent as null, so it is no fault here.
bool TemperatureValue(const Json& value, const std::string& where, double& out, std::string& why) {
    if (value.is_null()) {
        out = NAN;
        return true;
    }
    if (!value.is_number()) {
        why = where + " is not a number";
        return false;
    }
    out = value.get<double>();
    if (const char* fault = EngineTemperatureFault(out)) {
        why = where + " = " + Number(out) + " is " + fault;
        return false;
    }
    return true;
}

// An engine's EGT and CHT and their cylinders, each left out by a state from before them (none known).
bool Temperatures(const Json& engine, const std::string& name, EngineTemperatures& out, std::string& why) {
    struct Member {
        const char* own;
        const char* cylinders;
        double& value;
        int& count;
        double* values;
    };
    const Member members[2] = {{"egt_c", "egt_cylinders_c", out.egtC, out.egtCylinders, out.egtCylinderC},
                               {"cht_c", "cht_cylinders_c", out.chtC, out.chtCylinders, out.chtCylinderC}};
    for (const Member& m : members) {
        const auto own = engine.find(m.own);
        if (own != engine.end() && !TemperatureValue(*own, name + "." + m.own, m.value, why)) return false;
        const auto list = engine.find(m.cylinders);
        if (list == engine.end()) continue;
        const std::string where = name + "." + m.cylinders;
        if (!list->is_array() || list->size() > static_cast<std::size_t>(kMostCylinders)) {
            why = where + (list->is_array() ? " has more than 6 cylinders" : " is not an array");
            return false;
        }
        m.count = static_cast<int>(list->size());
        for (int c = 0; c < m.count; ++c) {
            const Json& value = (*list)[static_cast<std::size_t>(c)];
            if (!TemperatureValue(value, where + "[" + std::to_string(c) + "]", m.values[c], why)) return false;
        }
    }
    out.egtGiven = std::isfinite(out.egtC);
    out.chtGiven = std::isfinite(out.chtC);
    return true;
}

// A source name as the records keep it: a short word, nothing a stranger could dress up.
std::string SourceOf(const Json& state) {
    constexpr std::size_t kLongest = 32;
    const auto it = state.find("source");
    if (it == state.end() || !it->is_string()) return std::string();
    const std::string& text = it->get_ref<const std::string&>();
    if (text.empty() || text.size() > kLongest) return std::string();
    for (const char c : text) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!word && c != '.' && c != '-' && c != '_') return std::string();
    }
    return text;
}

std::string AircraftOf(const Json& state) {
    const auto it = state.find("aircraft");
    return it != state.end() && it->is_string() ? AircraftTextOnce(it->get_ref<const std::string&>()) : std::string();
}

}  // namespace

bool ParseStateJson(const std::string& json, MqttReading& reading, std::string& why) {
    std::string source;
    return ParseStateJson(json, reading, source, why);
}

bool ParseStateJson(const std::string& json, MqttReading& reading, std::string& source, std::string& why) {
    std::string aircraft;
    return ParseStateJson(json, reading, source, aircraft, why);
}

bool ParseStateJson(const std::string& json, MqttReading& reading, std::string& source, std::string& aircraft,
                    std::string& why) {
    // No exceptions: a payload that is not JSON comes back discarded.
    const Json state = Json::parse(json, nullptr, false);
    if (state.is_discarded() || !state.is_object()) {
        why = state.is_discarded() ? "not JSON (or not UTF-8)" : "not a JSON object";
        return false;
    }
    MqttReading out{};
    for (int e = 0; e < 2; ++e) {
        const char* name = e == 0 ? "engine1" : "engine2";
        const auto engine = state.find(name);
        if (engine == state.end() || !engine->is_object()) {
            why = std::string(name) + " is " + (engine == state.end() ? "missing" : "not an object");
            return false;
        }
        if (!Value(*engine, name, "fuel_flow_kgph", kFuelFlowScale, out.fuelFlow[e], why) ||
            !Value(*engine, name, "oil_pressure_psi", kOilPressureScale, out.oilPressure[e], why) ||
            !Value(*engine, name, "oil_temperature_c", kOilTemperatureScale, out.oilTemperature[e], why) ||
            !Flag(*engine, std::string(name) + ".", "running", out.running[e], why) ||
            !Temperatures(*engine, name, out.temperature[e], why))
            return false;
    }
    if (!Flag(state, "", "paused", out.paused, why)) return false;
    // A state from before the fuel, or one that knows none, has no quantity: null or missing.
    const auto fuel = state.find("fuel_on_board_kg");
    if (fuel != state.end() && !fuel->is_null()) {
        if (!fuel->is_number()) {
            why = "fuel_on_board_kg is not a number";
            return false;
        }
        out.fuelOnBoard = fuel->get<double>();
        if (const char* fault = FuelQuantityFault(out.fuelOnBoard, 0.0)) {
            why = "fuel_on_board_kg = " + Number(out.fuelOnBoard) + " is " + fault;
            return false;
        }
    }
    // A state without it is from a server that always said its source answered.
    if (state.contains("present") && !Flag(state, "", "present", out.present, why)) return false;
    reading = out;
    source = SourceOf(state);
    aircraft = AircraftOf(state);
    why.clear();
    return true;
}
