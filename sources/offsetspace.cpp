// Encoding of the model's values at their FSUIPC offsets.
#include "sources/offsetspace.h"

#include <cmath>
#include <cstring>

#include "simlink/aircraftoffsets.h"
#include "simlink/conversions.h"
#include "simlink/engineoffsets.h"

namespace {

// The caller must keep offset + size within the kOffsetSpaceSize bytes of space.
void Put(std::uint8_t* space, std::uint32_t offset, const void* value, std::size_t size) {
    std::memcpy(space + offset, value, size);  // the offset space is little-endian, as is the host
}

template <typename T>
void PutValue(std::uint8_t* space, std::uint32_t offset, T value) {
    // value is a local copy, so a converted temporary's bytes can be written directly.
    Put(space, offset, &value, sizeof value);
}

struct EngineOffsets {
    std::uint32_t fuelFlow, oilTemp, oilPress, combustion;
};
// Each of engine 2's offsets lies 0x98 above engine 1's matching offset. For fuel flow, 0x0918 +
// 0x98 = 0x09B0.
constexpr EngineOffsets kEngineOffsets[2] = {{0x0918, 0x08B8, 0x08BA, 0x0894}, {0x09B0, 0x0950, 0x0952, 0x092C}};
constexpr std::uint32_t kCapacity[2] = {0x0B80, 0x0B98};
constexpr std::uint32_t kLevel[2] = {0x0B7C, 0x0B94};

}  // namespace

std::uint16_t OilPressureRaw(double psi) {
    // For 55 psi this gives round(16384 × 2.0959531) = 34340.
    const double raw = std::round(psi * 16384.0 * 2.0959531 / 55.0);
    // The negated test also sends NaN to 0, along with zero and negative pressures.
    if (!(raw > 0.0)) return 0;
    return raw >= 65535.0 ? 65535 : static_cast<std::uint16_t>(raw);
}

std::int16_t OilTemperatureRaw(double celsius) {
    // For 100 °C this gives round(1638400 / 347.93976) = 4709. Negative temperatures keep their
    // sign.
    const double raw = std::round(celsius * 16384.0 / (2.485284 * 140.0));
    // NaN would make the cast undefined, so it becomes 0 before the clamps.
    if (std::isnan(raw)) return 0;
    if (raw >= 32767.0) return 32767;
    if (raw <= -32768.0) return -32768;
    return static_cast<std::int16_t>(raw);
}

void WriteModelOffsets(const FlightModel& model, std::uint8_t* space) {
    for (int i = 0; i < 2; ++i) {
        const EngineModel& e = model.engine[i];
        const EngineOffsets& at = kEngineOffsets[i];
        // The model keeps kilograms per hour. The offset takes pounds per hour.
        PutValue<double>(space, at.fuelFlow, e.fuelFlowKgh / kKgPerPound);
        PutValue<std::int16_t>(space, at.oilTemp, OilTemperatureRaw(e.oilTempC));
        PutValue<std::uint16_t>(space, at.oilPress, OilPressureRaw(e.oilPressPsi));
        // The combustion flag is written as a 16-bit word.
        PutValue<std::uint16_t>(space, at.combustion, e.running ? 1 : 0);
        PutValue<std::int32_t>(space, kCapacity[i], model.capacityGal[i]);
        const double full = model.capacityGal[i] * kAvgasKgPerUsGallon;
        // The level is the tank's share of full, scaled by 8388608. A half-full tank gives
        // 4194304. A capacity of zero or less gives 0. Fuel above capacity is not clamped.
        const double level = full > 0.0 ? model.fuelKg[i] / full * 8388608.0 : 0.0;
        PutValue<std::int32_t>(space, kLevel[i], static_cast<std::int32_t>(std::lround(level)));
    }
    // Computed once for both engines. It gives each engine's hottest cylinder values.
    const TwinTemperatures temperatures = ModelTemperatures(model);
    for (int i = 0; i < 2; ++i) {
        // EGT is written in degrees Rankine and CHT in degrees Fahrenheit, both as doubles.
        PutValue<double>(space, kEgtOffset[i], RankineFromCelsius(temperatures[static_cast<std::size_t>(i)].egtC));
        PutValue<double>(space, kChtOffset[i], FahrenheitFromCelsius(temperatures[static_cast<std::size_t>(i)].chtC));
    }
    // All tanks' fuel in whole pounds, as FSUIPC gives it.
    PutValue<std::int32_t>(space, 0x126C,
                           static_cast<std::int32_t>(std::lround((model.fuelKg[0] + model.fuelKg[1]) / kKgPerPound)));
    // The pause flag is a 16-bit word. The menu flag at 0x3365 is a single byte.
    PutValue<std::uint16_t>(space, 0x0264, model.paused ? 1 : 0);
    PutValue<std::uint8_t>(space, 0x3365, model.inMenu ? 1 : 0);
    // Writes the built-in aircraft's names last, over whatever those offsets held.
    WriteAircraftOffsets(FlightModelAircraft(), space);
}
