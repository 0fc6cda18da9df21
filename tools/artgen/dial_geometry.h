// Where the panel artwork puts its dials, scales and needle, shared by the generator and its tests.
#pragma once

#include <cmath>

namespace artwork {

// Every dial, needle, top and read-out image is this many pixels square.
constexpr int kTexturePixels = 512;

// A plate spans -1..1 units; a masked layer spans -0.95..0.95, both centred on their pivot/centre.
constexpr double kPlateHalfSize = 1.0;
constexpr double kLayerHalfSize = 0.95;

// The needle pivot, in units above the plate's centre.
constexpr double kFuelPivotAbove = 0.0;
constexpr double kOilPivotAbove = 0.06;

// Radii from the pivot, in units. Tick marks reach from their inner radius out to kTickOuter;
// the needle tip ends just inside the ticks so it points at them without hiding them.
constexpr double kBezelOuter = 0.86;
constexpr double kFaceRadius = 0.80;
constexpr double kTickOuter = 0.76;
constexpr double kMajorTickInner = 0.63;
constexpr double kMediumTickInner = 0.67;
constexpr double kMinorTickInner = 0.70;
constexpr double kNumeralRadius = 0.50;
constexpr double kNeedleTip = 0.72;
constexpr double kCapRadius = 0.085;

// Scale ranges, in the units the needles are converted from.
constexpr double kFuelFlowMax = 600.0;      // kg/h
constexpr double kOilPressureMax = 100.0;   // psi
constexpr double kOilTempMin = -30.0;       // deg C; the needle only reads consistently above -40
constexpr double kOilTempMax = 140.0;

// A dial's scale. A value further beyond it than its whole span is no reading a gauge could give (a
// simulator's value past the end is still read, as the needle rests just past the last mark).
struct DialScale {
    double min, max;
    bool Sane(double value) const {
        const double span = max - min;
        return std::isfinite(value) && value >= min - span && value <= max + span;
    }
};
// The fuel-flow and pressure scales start at 0.
constexpr DialScale kFuelFlowScale{0.0, kFuelFlowMax};
constexpr DialScale kOilPressureScale{0.0, kOilPressureMax};
constexpr DialScale kOilTemperatureScale{kOilTempMin, kOilTempMax};

// The printed bands, in the same units: the dials draw them and the exceedance rules judge by them.
constexpr double kFuelFlowGreenMin = 100.0;     // kg/h
constexpr double kFuelFlowGreenMax = 450.0;
constexpr double kOilPressureRedMax = 20.0;     // psi; red from 0
constexpr double kOilPressureGreenMin = 30.0;
constexpr double kOilPressureGreenMax = 80.0;
constexpr double kOilTempGreenMin = 40.0;       // deg C
constexpr double kOilTempGreenMax = 100.0;
constexpr double kOilTempRedMin = 120.0;        // red up to the scale's end

// The character sheet: 16 x 16 cells of this many pixels.
constexpr int kLcdCellPixels = 32;

}  // namespace artwork
