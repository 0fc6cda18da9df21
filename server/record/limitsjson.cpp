// Infinite edges, which JSON cannot hold, are written null.
#include "server/record/limitsjson.h"

#include <cmath>

namespace {

using Json = nlohmann::ordered_json;

// NaN fails std::isfinite as well, so an edge that is not a number is also written null.
Json Edge(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

Json LimitsJson(const EngineLimits& limits) {
    Json out = Json::object();
    for (const Quantity q : kQuantities) {
        const QuantityLimits& l = limits[q];
        Json bands = Json::array();
        // A band whose level is Level::None is a stretch nothing judges, so it is named "normal";
        // every other band takes its level's own name.
        for (const LimitBand& b : BandsOf(l))
            bands.push_back({{"from", Edge(b.from)}, {"to", Edge(b.to)},
                             {"level", b.level == Level::None ? "normal" : LevelName(b.level)}});
        // The origin array is indexed by the quantity's enumerator value, and "green" is written
        // as a two-element array [greenMin, greenMax].
        out[QuantityName(q)] = {{"origin", OriginName(limits.origin[static_cast<int>(q)])},
                                {"green", {Edge(l.greenMin), Edge(l.greenMax)}},
                                {"caution", {{"below", Edge(l.cautionBelow)}, {"above", Edge(l.cautionAbove)}}},
                                {"warning", {{"below", Edge(l.warningBelow)}, {"above", Edge(l.warningAbove)}}},
                                {"bands", std::move(bands)}};
    }
    return out;
}
