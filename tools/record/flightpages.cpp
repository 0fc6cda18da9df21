// The pages are packed into the program; a flight's page is sent with the dials' bands filled in, so the
// plots' backgrounds come from the constants the dials are drawn with.
#include "tools/record/flightpages.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "tools/artgen/dial_geometry.h"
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

// Each quantity's dial scale and printed bands, with the judge's caution between them; null is open.
std::string ScalesJson() {
    using namespace artwork;
    using Json = nlohmann::ordered_json;
    const auto band = [](Json from, Json to, const char* level) {
        return Json{{"from", from}, {"to", to}, {"level", level}};
    };
    const Json out = {
        {"fuel_flow_kgph",
         {{"name", "Fuel flow"},
          {"unit", "kg/h"},
          {"scale", {0.0, kFuelFlowMax}},
          {"bands", {band(kFuelFlowGreenMin, kFuelFlowGreenMax, "normal"), band(kFuelFlowGreenMax, nullptr, "caution")}}}},
        {"oil_pressure_psi",
         {{"name", "Oil pressure"},
          {"unit", "psi"},
          {"scale", {0.0, kOilPressureMax}},
          {"bands",
           {band(nullptr, kOilPressureRedMax, "warning"), band(kOilPressureRedMax, kOilPressureGreenMin, "caution"),
            band(kOilPressureGreenMin, kOilPressureGreenMax, "normal"),
            band(kOilPressureGreenMax, nullptr, "caution")}}}},
        {"oil_temperature_c",
         {{"name", "Oil temperature"},
          {"unit", "°C"},
          {"scale", {kOilTempMin, kOilTempMax}},
          {"bands",
           {band(kOilTempGreenMin, kOilTempGreenMax, "normal"), band(kOilTempGreenMax, kOilTempRedMin, "caution"),
            band(kOilTempRedMin, nullptr, "warning")}}}}};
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
