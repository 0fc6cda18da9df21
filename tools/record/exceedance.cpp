// The bands come from the artwork's own constants, so what the dials show and what is judged agree.
#include "tools/record/exceedance.h"

#include <algorithm>

#include "tools/artgen/dial_geometry.h"

namespace {

constexpr double kCountAfter = 2.0;   // seconds beyond a limit before it counts, and back before it ends
constexpr double kRunningLong = 10.0;  // seconds an engine runs before its oil pressure is judged
constexpr Quantity kQuantities[3] = {Quantity::FuelFlow, Quantity::OilPressure, Quantity::OilTemperature};
constexpr Level kLevels[2] = {Level::Caution, Level::Warning};

double ValueOf(const MqttReading& r, int engine, Quantity q) {
    switch (q) {
        case Quantity::FuelFlow: return r.fuelFlow[engine];
        case Quantity::OilPressure: return r.oilPressure[engine];
        case Quantity::OilTemperature: break;
    }
    return r.oilTemperature[engine];
}

// How far outside the green band a value lies, for the extreme.
double Outside(Quantity q, double v) {
    using namespace artwork;
    switch (q) {
        case Quantity::FuelFlow: return std::max(kFuelFlowGreenMin - v, v - kFuelFlowGreenMax);
        case Quantity::OilPressure: return std::max(kOilPressureGreenMin - v, v - kOilPressureGreenMax);
        case Quantity::OilTemperature: break;
    }
    return std::max(kOilTempGreenMin - v, v - kOilTempGreenMax);
}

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

Level LevelOf(Quantity quantity, double v, bool runningLong) {
    using namespace artwork;
    switch (quantity) {
        case Quantity::FuelFlow: return v > kFuelFlowGreenMax ? Level::Caution : Level::None;
        case Quantity::OilPressure:
            if (!runningLong) return Level::None;
            if (v < kOilPressureRedMax) return Level::Warning;
            return v < kOilPressureGreenMin || v > kOilPressureGreenMax ? Level::Caution : Level::None;
        case Quantity::OilTemperature: break;
    }
    if (v > kOilTempRedMin) return Level::Warning;
    return v > kOilTempGreenMax ? Level::Caution : Level::None;
}

BandLimit LimitOf(Quantity quantity, Level level, double extreme) {
    using namespace artwork;
    switch (quantity) {
        case Quantity::FuelFlow: return {true, kFuelFlowGreenMax};
        case Quantity::OilPressure:
            if (level == Level::Warning) return {false, kOilPressureRedMax};
            return extreme < kOilPressureGreenMin ? BandLimit{false, kOilPressureGreenMin} : BandLimit{true, kOilPressureGreenMax};
        case Quantity::OilTemperature: break;
    }
    return {true, level == Level::Warning ? kOilTempRedMin : kOilTempGreenMax};
}

std::vector<JudgeEvent> ExceedanceJudge::Step(double t, const MqttReading& reading) {
    std::vector<JudgeEvent> events;
    for (int e = 0; e < 2; ++e) {
        if (reading.running[e] && !wasRunning_[e]) runningSince_[e] = t;
        wasRunning_[e] = reading.running[e];
        const bool runningLong = reading.running[e] && t - runningSince_[e] > kRunningLong;
        for (int q = 0; q < 3; ++q) {
            const double v = ValueOf(reading, e, kQuantities[q]);
            const Level level = LevelOf(kQuantities[q], v, runningLong);
            for (int l = 0; l < 2; ++l) {
                Track& k = tracks_[e][q][l];
                const Exceedance seen{e + 1, kQuantities[q], kLevels[l], k.beyondSince, -1.0, k.extreme};
                if (level == kLevels[l]) {
                    k.backSince = -1.0;
                    if (k.beyondSince < 0.0) {
                        k.beyondSince = t;
                        k.extreme = v;
                    } else if (Outside(kQuantities[q], v) > Outside(kQuantities[q], k.extreme)) {
                        k.extreme = v;
                    }
                    if (!k.active && t - k.beyondSince >= kCountAfter) {
                        k.active = true;
                        events.push_back({true, {e + 1, kQuantities[q], kLevels[l], k.beyondSince, -1.0, k.extreme}});
                    }
                } else if (k.active) {
                    if (k.backSince < 0.0) k.backSince = t;
                    if (t - k.backSince >= kCountAfter) {
                        Exceedance ended = seen;
                        ended.end = k.backSince;
                        events.push_back({false, ended});
                        k = Track{};
                    }
                } else {
                    k.beyondSince = -1.0;
                }
            }
        }
    }
    return events;
}

std::vector<Exceedance> ExceedanceJudge::Active() const {
    std::vector<Exceedance> out;
    for (int e = 0; e < 2; ++e)
        for (int q = 0; q < 3; ++q)
            for (int l = 0; l < 2; ++l) {
                const Track& k = tracks_[e][q][l];
                if (k.active) out.push_back({e + 1, kQuantities[q], kLevels[l], k.beyondSince, -1.0, k.extreme});
            }
    return out;
}
