/*
 * Converts the active exceedances to and from the alerts JSON array. AlertsJson writes one object
 * per exceedance with keys in a fixed order, its start seconds turned into UTC text.
 * ParseAlertsJson clears its output and hands the payload to ReadAlerts, which checks each entry
 * in order and stops at the first bad one. On a refusal the output is cleared again.
 */
#include "server/record/alertsjson.h"

#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/jsontext.h"
#include "server/mqtt/mqttpayload.h"

namespace {

// A stranger's payload: read entry by entry, each checked before it is taken.
bool ReadAlerts(const std::string& json, std::vector<Exceedance>& active, std::string& why) {
    if (json.empty()) return true;
    // Parsing without exceptions gives a discarded value for malformed text; that is not an array,
    // so it is refused below.
    const nlohmann::json in = nlohmann::json::parse(json, nullptr, false);
    if (!in.is_array()) {
        why = "not a JSON array";
        return false;
    }
    // Indexed by engine 0 to 2, quantity slot 0 to 3 (3 being fuel endurance), then caution 0 or
    // warning 1.
    bool seen[3][4][2] = {};  // by engine (0 the aircraft), quantity and level
    for (const nlohmann::json& item : in) {
        // Every accepted entry is pushed, so active.size()+1 is this entry's position, e.g. "entry
        // 3".
        const std::string at = "entry " + std::to_string(active.size() + 1);
        if (!item.is_object()) {
            why = at + " is not an object";
            return false;
        }
        const auto engine = item.find("engine"), quantity = item.find("quantity"), level = item.find("level"),
                   extreme = item.find("extreme");
        if (engine == item.end() || !engine->is_number_integer() || (*engine != 0 && *engine != 1 && *engine != 2)) {
            why = at + ": engine is not 0, 1 or 2";
            return false;
        }
        // Engines 1 and 2 have the engine's quantities, engine 0 (the aircraft) the fuel endurance alone.
        const bool aircraft = *engine == 0;
        const Quantity fuel = Quantity::FuelEndurance;
        int q = -1;
        // Only the first three of kQuantities are matched, and only for engines 1 and 2, so engine
        // 0 naming an engine quantity leaves q at -1.
        for (int i = 0; i < 3 && !aircraft && quantity != item.end() && quantity->is_string(); ++i)
            if (*quantity == QuantityName(kQuantities[i])) q = i;
        if (aircraft && quantity != item.end() && quantity->is_string() && *quantity == QuantityName(fuel)) q = 3;
        if (q < 0) {
            why = at + ": unknown quantity";
            return false;
        }
        // A level that is missing or not a string matches neither "warning" nor "caution", so it
        // is refused.
        const bool warning = level != item.end() && *level == "warning";
        if (!warning && (level == item.end() || *level != "caution")) {
            why = at + ": level is not caution or warning";
            return false;
        }
        if (extreme == item.end() || !extreme->is_number() || !std::isfinite(extreme->get<double>())) {
            why = at + ": extreme is not a number";
            return false;
        }
        const int e = engine->get<int>();
        // Caution and warning of one quantity may both appear; a second warning for it may not.
        if (seen[e][q][warning]) {
            why = at + " repeats an earlier one";
            return false;
        }
        seen[e][q][warning] = true;
        active.push_back({e, q == 3 ? fuel : kQuantities[q], warning ? Level::Warning : Level::Caution, 0.0, -1.0, extreme->get<double>()});
    }
    return true;
}

}  // namespace

std::string AlertsJson(const std::vector<Exceedance>& active) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Exceedance& e : active) {
        const auto start = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(e.start)));
        out.push_back({{"engine", e.engine},
                       {"quantity", QuantityName(e.quantity)},
                       {"level", LevelName(e.level)},
                       {"start", UtcText(start)},
                       {"extreme", OneDecimal(e.extreme)}});
    }
    return JsonText(out);
}

bool ParseAlertsJson(const std::string& json, std::vector<Exceedance>& active, std::string& why) {
    active.clear();
    if (ReadAlerts(json, active, why)) return true;
    // ReadAlerts may have pushed earlier entries before failing.
    active.clear();  // nothing of a refused payload is taken
    return false;
}
