// The panel's simulator variables: tables, the FSUIPC read steps, the conversions into panelValues.
#include "simlink/panelvariables.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

#include "platform/clock.h"
#include "simlink/FPCuser.h"
#include "simlink/conversions.h"

// A new gauge variable is one row here, one field of FlightSample and its conversion.
const PanelVariable kFrameVariables[10] = {
    {0x0918, 8, "8", "2", offsetof(FlightSample, fuelFlowPph1), FieldType::Float64},
    {0x09B0, 8, "8", "2", offsetof(FlightSample, fuelFlowPph2), FieldType::Float64},
    {0x08B8, 2, "2", "4", offsetof(FlightSample, oilTempRaw1), FieldType::Int16},
    {0x0950, 2, "2", "4", offsetof(FlightSample, oilTempRaw2), FieldType::Int16},
    {0x08BA, 2, "2", "6", offsetof(FlightSample, oilPressRaw1), FieldType::UInt16},
    {0x0952, 2, "2", "6", offsetof(FlightSample, oilPressRaw2), FieldType::UInt16},
    {0x0894, 2, "2", "6", offsetof(FlightSample, combustion1), FieldType::UInt16},
    {0x092C, 2, "2", "6", offsetof(FlightSample, combustion2), FieldType::UInt16},
    {0x0264, 2, "2", "4", offsetof(FlightSample, paused), FieldType::Int16},
    {0x3365, 1, "1", "3", offsetof(FlightSample, inMenu), FieldType::UInt8},
};

// Each row names its field by offsetof, so the table's order sets only the order of queued reads
// and network requests, not where the values land.
const PanelVariable kStartupVariables[4] = {
    {0x0B80, 4, "4", "1", offsetof(StartupSample, capacityLeft), FieldType::Int32},
    {0x0B98, 4, "4", "1", offsetof(StartupSample, capacityRight), FieldType::Int32},
    {0x0B7C, 4, "4", "1", offsetof(StartupSample, levelLeft), FieldType::Int32},
    {0x0B94, 4, "4", "1", offsetof(StartupSample, levelRight), FieldType::Int32},
};

const PanelVariable kFuelVariables[1] = {
    {0x126C, 4, "4", "1", offsetof(FuelSample, poundsOnBoard), FieldType::Int32},
};

// fuelUsed1 and fuelUsed2 keep adding up across frames and windows; only a reset command sets them
// back to 0.
PanelValues panelValues{};
// These stay 0 until a start-up read, and are overwritten by each one.
std::int64_t mainTankLeftContents = 0;
std::int64_t mainTankRightContents = 0;

namespace {

// Queues every variable of a table into its record and exchanges them all at once: the exchange's
// code, or LinkAreaFull where it went well but a variable was not queued.
SimLinkResult ExchangeTable(const PanelVariable* table, std::size_t count, void* record) {
    SimLinkResult result = LinkOk;
    bool queued = true;
    for (std::size_t i = 0; i < count; ++i)
        queued = SimLinkQueueRead(table[i].offset, table[i].bytes, FieldOf(record, table[i]), result) && queued;
    // A failed exchange's own code takes precedence over LinkAreaFull.
    if (!SimLinkProcess(result)) return result;
    return queued ? LinkOk : LinkAreaFull;
}

void RequestTable(const PanelVariable* table, std::size_t count, void* record, const RemoteVariableReader& read) {
    // No failure code comes back here; each reply is stored as it arrives.
    for (std::size_t i = 0; i < count; ++i) StoreNetworkNumber(record, table[i], read(table[i]));
}

void KeepTankContents(const StartupSample& tanks) {
    mainTankLeftContents = TankContents(tanks.capacityLeft, tanks.levelLeft);
    mainTankRightContents = TankContents(tanks.capacityRight, tanks.levelRight);
}

}  // namespace

void* FieldOf(void* record, const PanelVariable& variable) { return static_cast<char*>(record) + variable.field; }

std::int64_t TankContents(std::int32_t capacity, std::int32_t level) {
    // level x 100 wraps as 32-bit arithmetic would, without undefined overflow.
    const auto percentTimes8M =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(level) * 100u);
    // A level of 4194304 gives 419430400, /8388608 = 50, x 0.01 = 0.5, so a capacity of 1000 gives
    // 500. Levels from 21474837 up wrap to a negative product.
    return RoundHalfEven(capacity * (percentTimes8M / 8388608.0 * 0.01));
}

SimLinkResult ReadStartupTanksFsuipc() {
    StartupSample tanks{};
    const SimLinkResult result = ExchangeTable(kStartupVariables, std::size(kStartupVariables), &tanks);
    // The contents are kept whatever the result, so fields the exchange did not write count as the
    // record's starting zeros.
    KeepTankContents(tanks);
    return result;
}

SimLinkResult ReadFlightSampleFsuipc(FlightSample& sample) {
    // Zeroed first, so fields a failed exchange did not fill read 0.
    std::memset(&sample, 0, sizeof sample);
    const SimLinkResult result = ExchangeTable(kFrameVariables, std::size(kFrameVariables), &sample);
    // This sleep happens after every exchange, failed or not.
    plat::SleepMs(1);
    return result;
}

double FuelOnBoardKg(std::int32_t pounds) {
    // 0 pounds gives 0 kg; -1 gives NaN.
    return pounds >= 0 ? pounds * kKgPerPound : std::numeric_limits<double>::quiet_NaN();
}

SimLinkResult ReadFuelOnBoardFsuipc(double& kg) {
    FuelSample fuel{};
    const SimLinkResult result = ExchangeTable(kFuelVariables, std::size(kFuelVariables), &fuel);
    // Any code other than LinkOk, including LinkAreaFull, gives NaN, even where the field was
    // written.
    kg = result == LinkOk ? FuelOnBoardKg(fuel.poundsOnBoard) : std::numeric_limits<double>::quiet_NaN();
    return result;
}

void ReadStartupTanksNetwork(const RemoteVariableReader& read) {
    StartupSample tanks{};
    RequestTable(kStartupVariables, std::size(kStartupVariables), &tanks, read);
    KeepTankContents(tanks);
}

void ReadFlightSampleNetwork(FlightSample& sample, const RemoteVariableReader& read) {
    // Zeroed as on the FSUIPC road, for the same reason.
    std::memset(&sample, 0, sizeof sample);
    RequestTable(kFrameVariables, std::size(kFrameVariables), &sample, read);
}

FuelFlowKg ApplySampleToPanel(const FlightSample& sample) {
    // The flows are passed on raw, NaN included; Burnt in the fuel step then treats a NaN flow as
    // no burn.
    const FuelFlowKg k{FuelFlowKgPerHour(sample.fuelFlowPph1), FuelFlowKgPerHour(sample.fuelFlowPph2)};
    panelValues.fuelFlowAngle1 = FuelFlowAngle(k.engine1);
    panelValues.fuelFlowAngle2 = FuelFlowAngle(k.engine2);
    panelValues.oilPressAngle1 = OilPressureAngle(OilPressureValue(sample.oilPressRaw1));
    panelValues.oilPressAngle2 = OilPressureAngle(OilPressureValue(sample.oilPressRaw2));
    panelValues.oilTempAngle1 = OilTemperatureAngle(OilTemperatureValue(sample.oilTempRaw1));
    panelValues.oilTempAngle2 = OilTemperatureAngle(OilTemperatureValue(sample.oilTempRaw2));
    return k;
}

std::int64_t RoundHalfEven(double value) {
    // 2^63 itself is beyond the signed range; -2^63 is the last value inside it.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) return 0;
    const double whole = std::floor(value);
    const double fraction = value - whole;
    double rounded = whole;
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, odd) gives
    // -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) rounded = whole + 1.0;
    if (rounded >= 9223372036854775808.0) return 0;
    return static_cast<std::int64_t>(rounded);
}

void StoreNetworkNumber(void* record, const PanelVariable& variable, double value) {
    void* field = FieldOf(record, variable);
    if (variable.type == FieldType::Float64) {
        std::memcpy(field, &value, sizeof value);
        return;
    }
    // A negative result keeps its two's-complement bits, so -3 stored in an Int16 field reads back
    // as -3, while 70000 in a UInt16 field becomes 4464.
    const auto bits = static_cast<std::uint64_t>(RoundHalfEven(value));
    switch (variable.type) {
        case FieldType::Int32: {
            const auto low32 = static_cast<std::uint32_t>(bits);
            std::memcpy(field, &low32, sizeof low32);
            break;
        }
        case FieldType::Int16:
        case FieldType::UInt16: {
            const auto low16 = static_cast<std::uint16_t>(bits);
            std::memcpy(field, &low16, sizeof low16);
            break;
        }
        case FieldType::UInt8: {
            const auto low8 = static_cast<std::uint8_t>(bits);
            std::memcpy(field, &low8, sizeof low8);
            break;
        }
        case FieldType::Float64:
            break;
    }
}

void StoreNetworkNumber(FlightSample& sample, int row, double value) {
    // A row outside the table, such as 10 in a table of ten rows, is ignored and the sample is
    // left unchanged.
    if (row < 0 || row >= static_cast<int>(std::size(kFrameVariables))) return;
    StoreNetworkNumber(&sample, kFrameVariables[row], value);
}
