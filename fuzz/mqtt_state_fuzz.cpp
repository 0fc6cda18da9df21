// Fuzz target: a station's retained state as any client of the broker may publish it. A state is
// refused or read whole, with every value finite (the fuel on board finite and at least 0, or not known);
// what the reader accepts, the writer writes back in a form the reader accepts again with the same values
// (to the one decimal the writer keeps).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/mqtt/statejson.h"

namespace {

bool Same(double a, double b) { return std::fabs(a - b) <= 0.05 + 1e-9 * std::fabs(a); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string payload(reinterpret_cast<const char*>(data), size);
    MqttReading reading{};
    std::string why;
    if (!ParseStateJson(payload, reading, why)) {
        if (why.empty()) std::abort();
        return 0;
    }
    for (int e = 0; e < 2; ++e)
        if (!std::isfinite(reading.fuelFlow[e]) || !std::isfinite(reading.oilPressure[e]) ||
            !std::isfinite(reading.oilTemperature[e]))
            std::abort();
    if (!std::isnan(reading.fuelOnBoard) && !(reading.fuelOnBoard >= 0.0 && std::isfinite(reading.fuelOnBoard)))
        std::abort();
    MqttReading again{};
    if (!ParseStateJson(StateJson(reading, std::chrono::system_clock::time_point{}), again, why)) std::abort();
    for (int e = 0; e < 2; ++e)
        if (!Same(reading.fuelFlow[e], again.fuelFlow[e]) || !Same(reading.oilPressure[e], again.oilPressure[e]) ||
            !Same(reading.oilTemperature[e], again.oilTemperature[e]) || reading.running[e] != again.running[e])
            std::abort();
    if (reading.paused != again.paused) std::abort();
    if (std::isnan(reading.fuelOnBoard) != std::isnan(again.fuelOnBoard) ||
        (!std::isnan(reading.fuelOnBoard) && !Same(reading.fuelOnBoard, again.fuelOnBoard)))
        std::abort();
    return 0;
}
