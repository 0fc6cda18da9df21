// The engine's quantities and their limits: the dials' scales, the printed bands, and where a value lies
// against them. The judge, the pages, MQTT, the recorder and the artwork all take their limits from here.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// The engines' three quantities, and the aircraft's fuel endurance (minutes), judged against the fuel
// reserve rather than against limits of its own: it is in no limits table and not in kQuantities.
enum class Quantity { FuelFlow, OilPressure, OilTemperature, FuelEndurance };
enum class Level { None, Caution, Warning };
constexpr Quantity kQuantities[3] = {Quantity::FuelFlow, Quantity::OilPressure, Quantity::OilTemperature};

// "fuel_flow_kgph", "oil_pressure_psi", "oil_temperature_c", as the values' topics name them, and
// "fuel_endurance_min".
const char* QuantityName(Quantity quantity);
// "caution" or "warning".
const char* LevelName(Level level);

// A dial's scale. A value further beyond it than its whole span is no reading a gauge could give (a
// simulator's value past the end is still read, as the needle rests just past the last mark).
struct DialScale {
    double min, max;
    bool Sane(double value) const {
        const double span = max - min;
        return std::isfinite(value) && value >= min - span && value <= max + span;
    }
};

// One quantity's limits. Green is the arc as drawn; a value below cautionBelow or above cautionAbove is a
// caution, below warningBelow or above warningAbove a warning. A side that is not judged is infinite (a low
// fuel flow and cold oil are no exceedance).
struct QuantityLimits {
    double greenMin, greenMax;
    double warningBelow, cautionBelow, cautionAbove, warningAbove;
};

// A stretch of a quantity's scale and its level (None: the green arc); an open end is infinite.
struct LimitBand {
    double from, to;
    Level level;
};

// The band edge an exceedance lies beyond, as a reader is told it ("below 20").
struct BandLimit {
    bool above;
    double value;
};

namespace limits {

constexpr double kOpen = std::numeric_limits<double>::infinity();

// Scale ranges, in the units the needles are converted from.
constexpr double kFuelFlowMax = 600.0;     // kg/h
constexpr double kOilPressureMax = 100.0;  // psi
constexpr double kOilTempMin = -30.0;      // deg C; the needle only reads consistently above -40
constexpr double kOilTempMax = 140.0;
constexpr DialScale kFuelFlowScale{0.0, kFuelFlowMax};
constexpr DialScale kOilPressureScale{0.0, kOilPressureMax};
constexpr DialScale kOilTemperatureScale{kOilTempMin, kOilTempMax};

// The bands printed on the dials, in the same units.
constexpr double kFuelFlowGreenMin = 100.0;  // kg/h
constexpr double kFuelFlowGreenMax = 450.0;
constexpr double kOilPressureRedMax = 20.0;  // psi; red from 0
constexpr double kOilPressureGreenMin = 30.0;
constexpr double kOilPressureGreenMax = 80.0;
constexpr double kOilTempGreenMin = 40.0;  // deg C
constexpr double kOilTempGreenMax = 100.0;
constexpr double kOilTempRedMin = 120.0;  // red up to the scale's end

}  // namespace limits

const DialScale& ScaleOf(Quantity quantity);
// The limits the dials print.
const QuantityLimits& PrintedLimits(Quantity quantity);

// Where a quantity's limits came from: the dials as printed, the simulator's own arcs, a profile the user
// wrote for the aircraft.
enum class LimitsOrigin { Printed, Simulator, Profile };
// "printed", "simulator", "profile".
const char* OriginName(LimitsOrigin origin);

// The limits in force for the aircraft flown: each quantity's, and where they came from.
struct EngineLimits {
    QuantityLimits quantity[3];
    LimitsOrigin origin[3];
    const QuantityLimits& operator[](Quantity q) const { return quantity[static_cast<int>(q)]; }
};
bool operator==(const EngineLimits& a, const EngineLimits& b);
inline bool operator!=(const EngineLimits& a, const EngineLimits& b) { return !(a == b); }
// The dials' own, every quantity printed.
EngineLimits PrintedEngineLimits();

// A simulator's own arcs for one quantity, in the quantity's units, as it gives them: its green, yellow
// and red ranges, each from low to high (X-Plane's green_lo, green_hi, yellow_lo, ...).
struct SimulatorArcs {
    double greenLow, greenHigh, yellowLow, yellowHigh, redLow, redHigh;
};
// A quantity's limits from a simulator's arcs: inside red a warning, inside yellow a caution, inside green
// nothing. False with the reason when the arcs are unset (all 0), not finite, negative where the quantity
// cannot be, out of order or overlapping; such arcs are not used at all. A yellow or red arc whose ends
// are both 0 is one the aircraft does not have. Cold oil is not judged from arcs (every start would show
// it); only a profile judges a low oil temperature.
bool LimitsFromArcs(Quantity quantity, const SimulatorArcs& arcs, QuantityLimits& out, std::string& why);

// A stretch of a quantity's scale, from low to high; absent when not given.
struct LimitRange {
    bool given = false;
    double from = 0.0, to = 0.0;
};
// A quantity's ranges by level and side, as a profile gives them; green is needed, the others optional.
struct LimitRanges {
    LimitRange warningLow, cautionLow, green, cautionHigh, warningHigh;
};
// Limits from ranges: a value inside a warning range, or beyond it away from green, is a warning; any other
// value beyond green on a side with a range is a caution (inside a caution range, or in a gap the ranges
// leave); a side with neither is not judged. An edge belongs to the range nearer green. False with the reason when green is missing,
// a value is not finite, negative where the quantity cannot be, a range runs backwards, or the ranges are
// out of order (warning low, caution low, green, caution high, warning high) or overlap (touching is fine).
bool LimitsFromRanges(Quantity quantity, const LimitRanges& ranges, QuantityLimits& out, std::string& why);

// Where a value lies against limits: Warning, Caution or None.
Level LevelOf(const QuantityLimits& limits, double value);
// How far a value lies beyond the judged limits (negative within), for an exceedance's extreme.
double Beyond(const QuantityLimits& limits, double value);
// The edge an exceedance of level lies beyond, its extreme telling which side.
BandLimit LimitOf(const QuantityLimits& limits, Level level, double extreme);
// The scale's stretches from low to high, each with its level, for drawing the bands.
std::vector<LimitBand> BandsOf(const QuantityLimits& limits);
