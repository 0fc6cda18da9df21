// The printed limits as one table, built from the constants the artwork draws.
#include "engine/limits.h"

#include <algorithm>
#include <cstdio>

namespace {

using namespace limits;

// Each row is {greenMin, greenMax, warningBelow, cautionBelow, cautionAbove, warningAbove}, in the
// enum's order (fuel flow, oil pressure, oil temperature). The printed dials judge no low fuel
// flow and no cold oil, and a high fuel flow is only ever a caution, its warning edge being
// infinite.
constexpr QuantityLimits kPrinted[3] = {
    {kFuelFlowGreenMin, kFuelFlowGreenMax, -kOpen, -kOpen, kFuelFlowGreenMax, kOpen},
    {kOilPressureGreenMin, kOilPressureGreenMax, kOilPressureRedMax, kOilPressureGreenMin, kOilPressureGreenMax, kOpen},
    {kOilTempGreenMin, kOilTempGreenMax, -kOpen, -kOpen, kOilTempGreenMax, kOilTempRedMin},
};

// The rows of kPrinted and kScales are indexed by the enum's value, so they must stay in its
// order.
int IndexOf(Quantity quantity) { return static_cast<int>(quantity); }

}  // namespace

// Oil temperature breaks out of the switch so that the return after it gives every path a name.
const char* QuantityName(Quantity quantity) {
    switch (quantity) {
        case Quantity::FuelFlow: return "fuel_flow_kgph";
        case Quantity::OilPressure: return "oil_pressure_psi";
        case Quantity::FuelEndurance: return "fuel_endurance_min";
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

// Every quantity's origin and all six limits must match; green's edges count too, though judging
// never reads them.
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

// Warning is tested first because its edges lie beyond the caution edges. Printed oil pressure: 15
// is a warning, 25 a caution, 50 none. A NaN fails every comparison and so lies within.
Level LevelOf(const QuantityLimits& l, double v) {
    if (v < l.warningBelow || v > l.warningAbove) return Level::Warning;
    if (v < l.cautionBelow || v > l.cautionAbove) return Level::Caution;
    return Level::None;
}

// A side that is not judged gives -infinity and never wins. Printed oil temperature at 110 gives
// max(-inf, 110 - 100) = 10.
double Beyond(const QuantityLimits& l, double v) { return std::max(l.cautionBelow - v, v - l.cautionAbove); }

// Ties go above. Printed oil pressure with extreme 15: 15 - 80 = -65 is less than 30 - 15 = 15, so
// the edge is below, and a warning gives {false, 20}.
BandLimit LimitOf(const QuantityLimits& l, Level level, double extreme) {
    const bool above = extreme - l.cautionAbove >= l.cautionBelow - extreme;
    if (level == Level::Warning) return above ? BandLimit{true, l.warningAbove} : BandLimit{false, l.warningBelow};
    return above ? BandLimit{true, l.cautionAbove} : BandLimit{false, l.cautionBelow};
}

// Empty stretches are dropped, so an infinite edge adds nothing. Green runs from greenMin, not
// from cautionBelow, which leaves printed oil temperature with no band below 40: green 40–100,
// caution 100–120, warning from 120.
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

namespace {

std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Fuel flow and oil pressure are never below 0; oil temperature in deg C can be.
bool CanBeNegative(Quantity quantity) { return quantity == Quantity::OilTemperature; }

}  // namespace

// Every range is checked before out is written, so a refusal leaves out as it was.
bool LimitsFromRanges(Quantity quantity, const LimitRanges& r, QuantityLimits& out, std::string& why) {
    if (!r.green.given) {
        why = "no green range";
        return false;
    }
    const struct {
        const LimitRange& range;
        const char* name;
    } inOrder[5] = {{r.warningLow, "the low warning range"},
                    {r.cautionLow, "the low caution range"},
                    {r.green, "the green range"},
                    {r.cautionHigh, "the high caution range"},
                    {r.warningHigh, "the high warning range"}};
    const LimitRange* last = nullptr;
    const char* lastName = "";
    for (const auto& [range, name] : inOrder) {
        if (!range.given) continue;
        if (!std::isfinite(range.from) || !std::isfinite(range.to)) {
            why = std::string(name) + " is not a number";
            return false;
        }
        if (!CanBeNegative(quantity) && range.from < 0.0) {
            why = std::string(name) + " starts below 0 (" + Number(range.from) + ")";
            return false;
        }
        if (range.from >= range.to) {
            why = std::string(name) + " runs backwards (" + Number(range.from) + " to " + Number(range.to) + ")";
            return false;
        }
        // Ranges must come in level order. One starting exactly where the last ended is allowed.
        if (last && range.from < last->to) {
            why = std::string(name) + " (from " + Number(range.from) + ") overlaps or comes before " + lastName +
                  " (to " + Number(last->to) + ")";
            return false;
        }
        last = &range;
        lastName = name;
    }
    // A side with any range is judged from green's edge: a gap the ranges leave beyond green is a caution,
    // so no value beyond green on a judged side goes unflagged.
    out.greenMin = r.green.from;
    out.greenMax = r.green.to;
    // Since LevelOf tests v < warningBelow, a value at the warning range's inner end is a caution,
    // not a warning; the edge goes to the range nearer green.
    out.warningBelow = r.warningLow.given ? r.warningLow.to : -kOpen;
    // A caution range's own ends serve only the order checks. For green 30–80 with only a low
    // warning of 0–20, 25 lies in the gap and is a caution.
    out.cautionBelow = r.cautionLow.given || r.warningLow.given ? r.green.from : -kOpen;
    out.warningAbove = r.warningHigh.given ? r.warningHigh.from : kOpen;
    out.cautionAbove = r.cautionHigh.given || r.warningHigh.given ? r.green.to : kOpen;
    return true;
}

// The arcs count as unset only when all six are exactly 0, and that is tested before green's
// order.
bool LimitsFromArcs(Quantity quantity, const SimulatorArcs& a, QuantityLimits& out, std::string& why) {
    const double all[6] = {a.greenLow, a.greenHigh, a.yellowLow, a.yellowHigh, a.redLow, a.redHigh};
    bool set = false;
    for (double v : all) {
        if (!std::isfinite(v)) {
            why = "an arc is not a number";
            return false;
        }
        set = set || v != 0.0;
    }
    if (!set) {
        why = "the arcs are not set";
        return false;
    }
    LimitRanges r;
    r.green = {true, a.greenLow, a.greenHigh};
    if (a.greenLow >= a.greenHigh) {
        why = "the green arc runs backwards (" + Number(a.greenLow) + " to " + Number(a.greenHigh) + ")";
        return false;
    }
    // An arc lies wholly below green or wholly above it; both ends equal is an arc the aircraft has not.
    const auto place = [&](double low, double high, LimitRange& below, LimitRange& above, const char* name) {
        // Equal ends, 0 to 0 included, add nothing and are no error.
        if (low == high) return true;
        if (low > high) {
            why = std::string("the ") + name + " arc runs backwards (" + Number(low) + " to " + Number(high) + ")";
            return false;
        }
        // An arc may touch green at either end but not reach into it. Pressure arcs of yellow
        // 20–30 and red 0–20 around green 30–80 become a low caution and a low warning.
        if (high <= a.greenLow) {
            below = {true, low, high};
        } else if (low >= a.greenHigh) {
            above = {true, low, high};
        } else {
            why = std::string("the ") + name + " arc (" + Number(low) + " to " + Number(high) + ") overlaps green";
            return false;
        }
        return true;
    };
    // The yellow arc is placed first, then the red; LimitsFromRanges then checks the sign and
    // order of everything placed.
    if (!place(a.yellowLow, a.yellowHigh, r.cautionLow, r.cautionHigh, "yellow") ||
        !place(a.redLow, a.redHigh, r.warningLow, r.warningHigh, "red") || !LimitsFromRanges(quantity, r, out, why))
        return false;
    // This runs after LimitsFromRanges, so arcs below green still had to be valid for oil
    // temperature even though its low side is then dropped.
    if (quantity == Quantity::OilTemperature) out.warningBelow = out.cautionBelow = -kOpen;
    return true;
}
