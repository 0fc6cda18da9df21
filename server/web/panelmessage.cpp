// The pushed values come from the conversions the panel itself draws with.
#include "server/web/panelmessage.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "simlink/conversions.h"
#include "engine/judge.h"
#include "base/jsontext.h"
#include "simlink/panelvariables.h"

namespace {

using Json = nlohmann::json;

// Nine significant digits, far finer than a needle shows, keep the 50 messages a second short; values
// that are not finite are sent as 0, since JSON has no word for them.
double Sent(double value) {
    // Returns 0 for a value that is not finite before formatting it. Otherwise it writes the value
    // with nine significant digits and parses that text back, so 123.456789012 comes back as
    // 123.456789.
    if (!std::isfinite(value)) return 0.0;
    char text[32];
    // Thirty-two characters hold any nine-digit general form, including sign, point and an
    // exponent such as e-308.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
    double rounded = value;
    // If parsing fails, rounded keeps the unrounded value, so the result is never left unset.
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

// One decimal, finer than any engine monitor shows; null while none is known.
Json Tenths(double value) { return std::isfinite(value) ? Json(std::round(value * 10.0) / 10.0) : Json(nullptr); }

// Reads values[0] to values[count - 1] as given; a count of zero or less gives an empty array, and
// each unknown cylinder gives null.
Json Cylinders(int count, const double* values) {
    Json out = Json::array();
    for (int c = 0; c < count; ++c) out.push_back(Tenths(values[c]));
    return out;
}

// The needle angles are worked out from the unrounded dial values, and only then are both rounded
// by Sent.
Json Engine(const PanelEngine& engine) {
    const double flow = engine.fuelFlow, pressure = engine.oilPressure, temperature = engine.oilTemperature;
    const EngineTemperatures& t = engine.temperature;
    return {{"running", engine.running},
            {"fuelFlow", Sent(flow)},
            {"oilPressure", Sent(pressure)},
            {"oilTemperature", Sent(temperature)},
            {"fuelFlowAngle", Sent(FuelFlowAngle(flow))},
            {"oilPressureAngle", Sent(OilPressureAngle(pressure))},
            {"oilTemperatureAngle", Sent(OilTemperatureAngle(temperature))},
            {"egt", Tenths(t.egtC)},
            {"cht", Tenths(t.chtC)},
            {"egtCylinders", Cylinders(t.egtCylinders, t.egtCylinderC)},
            {"chtCylinders", Cylinders(t.chtCylinders, t.chtCylinderC)}};
}

}  // namespace

// An engine counts as running only when its combustion flag is exactly 1. The temperatures are
// left empty here: PanelMessage fills them from its TwinTemperatures, while the broker's feed
// builds its engines itself.
void PanelEnginesOf(const FlightSample& sample, PanelEngine engines[2]) {
    engines[0] = {sample.combustion1 == 1, FuelFlowKgPerHour(sample.fuelFlowPph1), OilPressureValue(sample.oilPressRaw1),
                  OilTemperatureValue(sample.oilTempRaw1), {}};
    engines[1] = {sample.combustion2 == 1, FuelFlowKgPerHour(sample.fuelFlowPph2), OilPressureValue(sample.oilPressRaw2),
                  OilTemperatureValue(sample.oilTempRaw2), {}};
}

std::string PanelMessage(const FlightSample& sample, double fuelOnBoardKg, const TwinTemperatures& temperatures,
                         double sampledAtMs,
                         const std::vector<Exceedance>& alerts, std::optional<double> lighting,
                         const std::string& aircraft, const EngineLimits& limits, double reserveMinutes) {
    // The engines are converted first, because the alerts, the fuel and the message's own values
    // are all built from these dial units.
    PanelEngine engines[2];
    PanelEnginesOf(sample, engines);
    engines[0].temperature = temperatures[0];
    engines[1].temperature = temperatures[1];
    Json message = PanelMessageOf(sampledAtMs, sample.paused != 0, sample.inMenu != 0, engines);
    AddPageAlerts(message, alerts, limits, reserveMinutes);
    AddPageAircraft(message, aircraft, limits);
    // Only the two fuel flows are filled in here; every other member stays value-initialised.
    EngineReading flows{};
    flows.fuelFlow[0] = engines[0].fuelFlow;
    flows.fuelFlow[1] = engines[1].fuelFlow;
    AddPageFuel(message, fuelOnBoardKg, TotalFuelFlow(flows));
    // Held within 0..1 here too, so the page never has to doubt it; four decimals are finer than any
    // knob, and spare X-Plane's single precision showing through (0.300000012).
    if (lighting && std::isfinite(*lighting))
        message["lighting"] = Sent(std::round(std::fmin(1.0, std::fmax(0.0, *lighting)) * 10000.0) / 10000.0);
    // By here lighting, when given, has been held within 0..1 and rounded to four places: 1.3
    // becomes 1 and 0.300000012 becomes 0.3. A lighting value that is NaN or absent leaves the key
    // out.
    return PanelMessageText(message);
}

// Replaces any "alerts" already in the message with a new array, so no active exceedances still
// sends [].
void AddPageAlerts(Json& message, const std::vector<Exceedance>& alerts, const EngineLimits& limits,
                   double reserveMinutes) {
    Json& out = message["alerts"] = Json::array();
    for (const Exceedance& e : alerts) {
        // The fuel endurance has no band in limits: its edge is the reserve, always below. So 29.5
        // minutes against a 45-minute reserve sends "below" and 45, while the other quantities
        // take their edge from LimitOf for the level and extreme.
        const BandLimit limit = e.quantity == Quantity::FuelEndurance ? BandLimit{false, reserveMinutes}
                                                                      : LimitOf(limits[e.quantity], e.level, e.extreme);
        // "start" joins only when it is finite and positive, rounded to milliseconds:
        // 1777636800.2504 becomes 1777636800.25.
        Json alert = {{"engine", e.engine},
                      {"quantity", QuantityName(e.quantity)},
                      {"level", LevelName(e.level)},
                      {"extreme", Sent(e.extreme)},
                      {"beyond", limit.above ? "above" : "below"},
                      {"limit", limit.value}};
        // Whole milliseconds: the page tells an exceedance still counting after a gap by it.
        if (std::isfinite(e.start) && e.start > 0.0) alert["start"] = std::round(e.start * 1000.0) / 1000.0;
        out.push_back(std::move(alert));
    }
}

void AddPageFuel(Json& message, double fuelOnBoardKg, double totalFlowKgph) {
    const auto tenths = [](double v) { return std::isfinite(v) ? Json(std::round(v * 10.0) / 10.0) : Json(nullptr); };
    // A negative or non-finite fuel quantity is sent as null, and 123.456 kg as 123.5. The
    // endurance is computed from the quantity as given.
    const bool known = std::isfinite(fuelOnBoardKg) && fuelOnBoardKg >= 0.0;
    message["fuel_on_board_kg"] = tenths(known ? fuelOnBoardKg : NAN);
    message["endurance_min"] = tenths(EnduranceMinutes(fuelOnBoardKg, totalFlowKgph));
}

// "aircraft" is added only when it is non-empty, while "limits" is rebuilt on every call. Any
// quantity other than fuel flow and oil pressure is keyed "oilTemperature".
void AddPageAircraft(Json& message, const std::string& aircraft, const EngineLimits& limits) {
    if (!aircraft.empty()) message["aircraft"] = aircraft;
    const auto edge = [](double v) { return std::isfinite(v) ? Json(Sent(v)) : Json(nullptr); };
    Json& out = message["limits"] = Json::object();
    for (const Quantity q : kQuantities) {
        const QuantityLimits& l = limits[q];
        const char* key = q == Quantity::FuelFlow      ? "fuelFlow"
                          : q == Quantity::OilPressure ? "oilPressure"
                                                       : "oilTemperature";
        // The order is warning below, caution below, caution above, warning above; an edge that is
        // not finite, a side not judged, becomes null.
        out[key] = {edge(l.warningBelow), edge(l.cautionBelow), edge(l.cautionAbove), edge(l.warningAbove)};
    }
}

// A time of 1036800123.4567891 ms is sent as 1036800123.457, and a time that is not finite as 0.
// Exactly two engine objects are always sent.
Json PanelMessageOf(double sampledAtMs, bool paused, bool menu, const PanelEngine engines[2]) {
    // The time to the microsecond: nine digits would lose milliseconds once the machine has run 12 days.
    return {{"t", std::isfinite(sampledAtMs) ? std::round(sampledAtMs * 1000.0) / 1000.0 : 0.0},
            {"paused", paused},
            {"menu", menu},
            {"engines", Json::array({Engine(engines[0]), Engine(engines[1])})}};
}

// The text comes from JsonText, which also replaces any bytes that are not UTF-8.
std::string PanelMessageText(const Json& message) {
    return JsonText(message);
}
