// The message the web view pushes: one sample's values in dial units and as needle angles.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

struct FlightSample;

// A JSON object: "t" the sample's time on the web clock (ms), "paused", "menu", and "engines", two
// objects with "running", the dial values ("fuelFlow" kg/h, "oilPressure" psi, "oilTemperature" C)
// and their needle angles ("fuelFlowAngle", "oilPressureAngle", "oilTemperatureAngle", degrees
// clockwise); "lighting", the simulator's instrument lighting 0 to 1, only where the source gives it.
// Numbers that are not finite are sent as 0.
std::string PanelMessage(const FlightSample& sample, double sampledAtMs, std::optional<double> lighting);

// One engine in dial units, as a broker's subscriber has them.
struct PanelEngine {
    bool running;
    double fuelFlow;        // kg/h
    double oilPressure;     // psi
    double oilTemperature;  // degrees C
};
// The same message from dial values, the angles through the panel's own conversions, as an object
// that more members may join before it is sent.
nlohmann::json PanelMessageOf(double sampledAtMs, bool paused, bool menu, const PanelEngine engines[2]);
// The message as sent: JSON text, any bytes that are not UTF-8 replaced by U+FFFD.
std::string PanelMessageText(const nlohmann::json& message);
