#include "tools/record/alertsjson.h"

#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "tools/json/jsontext.h"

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
