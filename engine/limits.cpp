// The printed limits as one table, built from the constants the artwork draws.
#include "engine/limits.h"

#include <algorithm>

namespace {

using namespace limits;

constexpr QuantityLimits kPrinted[3] = {
    {kFuelFlowGreenMin, kFuelFlowGreenMax, -kOpen, -kOpen, kFuelFlowGreenMax, kOpen},
    {kOilPressureGreenMin, kOilPressureGreenMax, kOilPressureRedMax, kOilPressureGreenMin, kOilPressureGreenMax, kOpen},
    {kOilTempGreenMin, kOilTempGreenMax, -kOpen, -kOpen, kOilTempGreenMax, kOilTempRedMin},
};

int IndexOf(Quantity quantity) { return static_cast<int>(quantity); }

}  // namespace

const char* QuantityName(Quantity quantity) {
    switch (quantity) {
        case Quantity::FuelFlow: return "fuel_flow_kgph";
        case Quantity::OilPressure: return "oil_pressure_psi";
        case Quantity::OilTemperature: break;
    }
    return "oil_temperature_c";
}

const char* LevelName(Level level) { return level == Level::Warning ? "warning" : "caution"; }

const DialScale& ScaleOf(Quantity quantity) {
    static constexpr DialScale kScales[3] = {kFuelFlowScale, kOilPressureScale, kOilTemperatureScale};
    return kScales[IndexOf(quantity)];
}

const QuantityLimits& PrintedLimits(Quantity quantity) { return kPrinted[IndexOf(quantity)]; }

const char* OriginName(LimitsOrigin origin) {
    switch (origin) {
        case LimitsOrigin::Simulator: return "simulator";
        case LimitsOrigin::Profile: return "profile";
        case LimitsOrigin::Printed: break;
    }
    return "printed";
}

bool operator==(const EngineLimits& a, const EngineLimits& b) {
    for (int q = 0; q < 3; ++q) {
        const QuantityLimits& x = a.quantity[q];
        const QuantityLimits& y = b.quantity[q];
        if (a.origin[q] != b.origin[q] || x.greenMin != y.greenMin || x.greenMax != y.greenMax ||
            x.warningBelow != y.warningBelow || x.cautionBelow != y.cautionBelow ||
            x.cautionAbove != y.cautionAbove || x.warningAbove != y.warningAbove)
            return false;
    }
    return true;
}

EngineLimits PrintedEngineLimits() {
    EngineLimits limits{};
    for (int q = 0; q < 3; ++q) {
        limits.quantity[q] = kPrinted[q];
        limits.origin[q] = LimitsOrigin::Printed;
    }
    return limits;
}

Level LevelOf(const QuantityLimits& l, double v) {
    if (v < l.warningBelow || v > l.warningAbove) return Level::Warning;
    if (v < l.cautionBelow || v > l.cautionAbove) return Level::Caution;
    return Level::None;
}

double Beyond(const QuantityLimits& l, double v) { return std::max(l.cautionBelow - v, v - l.cautionAbove); }

BandLimit LimitOf(const QuantityLimits& l, Level level, double extreme) {
    const bool above = extreme - l.cautionAbove >= l.cautionBelow - extreme;
    if (level == Level::Warning) return above ? BandLimit{true, l.warningAbove} : BandLimit{false, l.warningBelow};
    return above ? BandLimit{true, l.cautionAbove} : BandLimit{false, l.cautionBelow};
}

std::vector<LimitBand> BandsOf(const QuantityLimits& l) {
    std::vector<LimitBand> bands;
    const auto add = [&bands](double from, double to, Level level) {
        if (from < to) bands.push_back({from, to, level});
    };
    add(-kOpen, l.warningBelow, Level::Warning);
    if (std::isfinite(l.cautionBelow)) add(l.warningBelow, l.cautionBelow, Level::Caution);
    add(l.greenMin, l.greenMax, Level::None);
    add(l.cautionAbove, l.warningAbove, Level::Caution);
    add(l.warningAbove, kOpen, Level::Warning);
    return bands;
}
