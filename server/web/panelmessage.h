// The message the web view pushes: one sample's values in dial units and as needle angles.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/fuel.h"
#include "engine/limits.h"
#include "engine/temperatures.h"

struct FlightSample;
struct Exceedance;

// A JSON object: "t" the sample's time on the web clock (ms), "paused", "menu", and "engines", two
// objects with "running", the dial values ("fuelFlow" kg/h, "oilPressure" psi, "oilTemperature" C)
// and their needle angles ("fuelFlowAngle", "oilPressureAngle", "oilTemperatureAngle", degrees
// clockwise), the temperatures of temperatures (see PanelEngine), "alerts", the active exceedances (see AddPageAlerts), and "lighting", the simulator's
// instrument lighting 0 to 1, only where the source gives it, the aircraft and limits in force (see
// AddPageAircraft), and the fuel on board (kg, NaN: none known) with the endurance (see AddPageFuel).
// Numbers that are not finite are sent as 0.
std::string PanelMessage(const FlightSample& sample, double fuelOnBoardKg, const TwinTemperatures& temperatures,
                         double sampledAtMs,
                         const std::vector<Exceedance>& alerts, std::optional<double> lighting,
                         const std::string& aircraft, const EngineLimits& limits,
                         double reserveMinutes = fuel::kDefaultReserveMinutes);

// One engine in dial units, as a broker's subscriber has them.
struct PanelEngine {
    bool running;
    double fuelFlow;        // kg/h
    double oilPressure;     // psi
    double oilTemperature;  // degrees C
    // As checked. Sent as "egt" and "cht" (deg C with one decimal, the hottest cylinder's where the
    // engine has cylinders; null while none is known) and "egtCylinders", "chtCylinders" (arrays of the
    // same, empty where the source gives none), about 130 bytes an engine with six cylinders.
    EngineTemperatures temperature{};
};
// The same message from dial values, the angles through the panel's own conversions, as an object
// that more members may join before it is sent.
// Both engines of a sample in dial units, through the panel's own conversions.
void PanelEnginesOf(const FlightSample& sample, PanelEngine engines[2]);
nlohmann::json PanelMessageOf(double sampledAtMs, bool paused, bool menu, const PanelEngine engines[2]);
// Adds "alerts": for each active exceedance {"engine":2,"quantity":"oil_pressure_psi","level":"warning",
// "extreme":10,"beyond":"below","limit":20,"start":1777636800.25}, the quantity and level named as MQTT's
// alerts name them, the band edge of limits it lies beyond, so the page can say "warning: below 20", and
// its start in seconds since 1970 (UTC), left out where not known (a broker's alerts carry none here). The low-fuel caution is
// the aircraft's, engine 0: {"engine":0,"quantity":"fuel_endurance_min","level":"caution","extreme":29.5,
// "beyond":"below","limit":45}, its limit the reserve.
void AddPageAlerts(nlohmann::json& message, const std::vector<Exceedance>& alerts, const EngineLimits& limits,
                   double reserveMinutes = fuel::kDefaultReserveMinutes);
// Adds "fuel_on_board_kg" and "endurance_min" (the fuel on board over the total flow, in minutes), each
// with one decimal, null where no quantity is known or (the endurance) while the engines together burn
// under 1 kg/h.
void AddPageFuel(nlohmann::json& message, double fuelOnBoardKg, double totalFlowKgph);
// Adds "aircraft", the label of the aircraft flown as given, already made safe to show (by AircraftText,
// or AircraftTextOnce for a station's), only when one is named; and "limits", the judged edges of each
// quantity by the page's value keys, [warning below, caution below, caution above, warning above] with
// null for a side not judged, e.g. {"fuelFlow":[null,null,450,null],"oilPressure":[20,30,80,null],
// "oilTemperature":[null,null,100,120]}: a hundred bytes, so every message carries them and a page opened
// at any moment has them at once.
void AddPageAircraft(nlohmann::json& message, const std::string& aircraft, const EngineLimits& limits);
// The message as sent: JSON text, any bytes that are not UTF-8 replaced by U+FFFD.
std::string PanelMessageText(const nlohmann::json& message);
