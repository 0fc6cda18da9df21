// The pages are packed into the program; a flight's page is sent with the dials' bands filled in, so the
// plots' backgrounds come from the constants the dials are drawn with.
#include "tools/web/flightpages.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "engine/limits.h"
#include "tools/json/jsontext.h"
#include "tools/record/flightexport.h"
#include "tools/web/webfiles.h"
#include "tools/web/webserver.h"

namespace {

// Debian's libjs-dygraphs; read at each request, so installing it later needs no restart.
constexpr const char* kDygraphsDir = "/usr/share/javascript/dygraphs/";
constexpr const char* kScalesMark = "KOVEX_SCALES_JSON";

std::string Packed(const char* name) {
    const WebFile* file = PackedWebFile(name);
    return file ? std::string(reinterpret_cast<const char*>(file->data), file->size) : std::string();
}

// Each quantity's dial scale and its bands from low to high (level "normal" for the green arc, "caution",
// "warning"), from the limits the flights are judged by; null is an open end.
std::string ScalesJson() {
    using Json = nlohmann::ordered_json;
    const auto end = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
    const char* names[3][2] = {{"Fuel flow", "kg/h"}, {"Oil pressure", "psi"}, {"Oil temperature", "°C"}};
    Json out = Json::object();
    for (const Quantity q : kQuantities) {
        Json bands = Json::array();
        for (const LimitBand& b : BandsOf(PrintedLimits(q)))
            bands.push_back({{"from", end(b.from)}, {"to", end(b.to)}, {"level", b.level == Level::None ? "normal" : LevelName(b.level)}});
        const DialScale& scale = ScaleOf(q);
        const char* const* name = names[static_cast<int>(q)];
        out[QuantityName(q)] = {{"name", name[0]}, {"unit", name[1]}, {"scale", {scale.min, scale.max}}, {"bands", bands}};
    }
    return JsonText(out);
}

bool ReadDygraphs(const std::string& name, std::string& body) {
    std::ifstream in(kDygraphsDir + name, std::ios::binary);
    if (!in) return false;
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

void ServeFlightPages(const std::string& dir) {
    const std::string list = Packed("flights.html");
    const std::string shared = Packed("flightpages.js");
    std::string page = Packed("flight.html");
    if (const std::size_t at = page.find(kScalesMark); at != std::string::npos)
        page.replace(at, std::string(kScalesMark).size(), ScalesJson());
    ServeWebPage("/flights", "text/html; charset=utf-8", [list] { return list; });
    ServeWebPage("/js/flightpages.js", "text/javascript", [shared] { return shared; });
    ServeWebPage("/flights.json", "application/json", [dir] { return FlightsJson(dir); });
    ServeWebPrefix("/flights/", "", "text/html; charset=utf-8", [dir, page](const std::string& id, std::string& body) {
        if (!HasFlight(dir, id)) return false;
        body = page;
        return true;
    });
    ServeWebPrefix("/flights/", ".json", "application/json",
                   [dir](const std::string& id, std::string& body) { return FlightJson(dir, id, body); });
    ServeWebPrefix("/flights/", ".csv", "text/csv; charset=utf-8",
                   [dir](const std::string& id, std::string& body) { return FlightCsv(dir, id, body); });
    ServeWebPrefix("/js/", ".min.js", "text/javascript", [](const std::string& name, std::string& body) {
        return name == "dygraph" && ReadDygraphs("dygraph.min.js", body);
    });
    ServeWebPrefix("/js/", ".min.css", "text/css", [](const std::string& name, std::string& body) {
        return name == "dygraph" && ReadDygraphs("dygraph.min.css", body);
    });
}
