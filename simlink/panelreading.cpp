// One frame's reading: sample, conversions, fuel-used steps and the read-out texts.
#include "simlink/panelreading.h"

#include <cmath>
#include <cstdio>

#include "platform/clock.h"
#include "simlink/conversions.h"
#include "simlink/panelroad.h"
#include "simlink/panelvariables.h"

std::uint32_t fuelTimerStart = 0;
double fuelTimerElapsed = 0.0;

namespace {

// A flow that is not a number, infinite or negative burns nothing.
double Burnt(double kgPerHour, double seconds) {
    // A flow of exactly 0 kg/h also returns here, before FuelPerSecond is called.
    if (!std::isfinite(kgPerHour) || kgPerHour <= 0.0) return 0.0;
    return FuelPerSecond(kgPerHour) * seconds;
}

// Any NaN or infinity becomes 0, so EngineReadingOf never hands on a value that is not finite.
double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

// Paused is any nonzero value, but running needs a combustion flag of exactly 1: a flag of 2 reads
// as a stopped engine.
EngineReading EngineReadingOf(const FlightSample& sample) {
    EngineReading r{};
    r.fuelFlow[0] = Finite(FuelFlowKgPerHour(sample.fuelFlowPph1));
    r.fuelFlow[1] = Finite(FuelFlowKgPerHour(sample.fuelFlowPph2));
    r.oilPressure[0] = Finite(OilPressureValue(sample.oilPressRaw1));
    r.oilPressure[1] = Finite(OilPressureValue(sample.oilPressRaw2));
    r.oilTemperature[0] = Finite(OilTemperatureValue(sample.oilTempRaw1));
    r.oilTemperature[1] = Finite(OilTemperatureValue(sample.oilTempRaw2));
    r.running[0] = sample.combustion1 == 1;
    r.running[1] = sample.combustion2 == 1;
    r.paused = sample.paused != 0;
    return r;
}

std::string FuelUsedText(double totalKg) {
    const double whole = std::trunc(totalKg);
    if (!std::isfinite(whole)) return "0000";
    char buffer[400];  // the largest double written out in full has 309 digits
    std::snprintf(buffer, sizeof buffer, "%.0f", whole);
    std::string text = buffer;
    // The whole part is cut toward zero: 12.9 gives "0012", and 12345.7 gives "12345", unpadded
    // and longer than four digits.
    if (whole < 10) return "000" + text;
    if (whole < 100) return "00" + text;
    if (whole < 1000) return "0" + text;
    return text;
}

void StepFuelUsed(std::uint32_t now, double k1, double k2, const FlightSample& sample, bool network) {
    // The unsigned difference stays right across the tick counter's wrap: a start of 0xFFFFFC18
    // and a now of 1000 give 2000 ms, so 2.0 seconds.
    fuelTimerElapsed = static_cast<std::uint32_t>(now - fuelTimerStart) / 1000.0;
    // Paused or in a menu: that time is never counted, so the timer starts again from here.
    if (sample.paused != 0 || sample.inMenu != 0) {
        fuelTimerStart = now;
        return;
    }
    // Until 0.95 s have passed, fuelTimerStart is left alone and the time keeps adding up: at
    // frames 16 ms apart, the 60th frame burns for the whole 0.96 s at once.
    if (fuelTimerElapsed <= 0.95) return;
    // The fuel of the time that really passed, not one second's worth per step.
    if (!network || sample.combustion1 == 1) panelValues.fuelUsed1 += Burnt(k1, fuelTimerElapsed);
    // With network true, an engine's flow counts only while its combustion flag is exactly 1; with
    // it false, the flag is not looked at.
    if (!network || sample.combustion2 == 1) panelValues.fuelUsed2 += Burnt(k2, fuelTimerElapsed);
    // The timer restarts only after a counted step, so the next step measures from here.
    fuelTimerStart = now;
}

PanelPicture ComposePanelPicture(const FlightSample& sample, const PanelCommands& commands, std::uint32_t now,
                                 bool burnsOnlyWhileCombustion) {
    // The needles are set first because the step needs the flows they yield. The resets come after
    // the step, so a reset in this frame also drops the fuel just added.
    const FuelFlowKg flow = ApplySampleToPanel(sample);
    StepFuelUsed(now, flow.engine1, flow.engine2, sample, burnsOnlyWhileCombustion);
    if (commands.resetFuelUsed1) panelValues.fuelUsed1 = 0.0;
    if (commands.resetFuelUsed2) panelValues.fuelUsed2 = 0.0;
    panelValues.fuelUsedShown1 = std::trunc(panelValues.fuelUsed1);
    panelValues.fuelUsedShown2 = std::trunc(panelValues.fuelUsed2);

    PanelPicture picture;
    picture.fuelFlowAngle1 = panelValues.fuelFlowAngle1;
    picture.fuelFlowAngle2 = panelValues.fuelFlowAngle2;
    picture.oilPressAngle1 = panelValues.oilPressAngle1;
    picture.oilPressAngle2 = panelValues.oilPressAngle2;
    picture.oilTempAngle1 = panelValues.oilTempAngle1;
    picture.oilTempAngle2 = panelValues.oilTempAngle2;
    picture.positionBanner = commands.positionBanner;
    picture.sizeBanner = commands.sizeBanner;
    // The read-out follows the combustion flag whatever burnsOnlyWhileCombustion says.
    picture.showReadOut1 = sample.combustion1 == 1;
    picture.showReadOut2 = sample.combustion2 == 1;
    picture.readOut1 = FuelUsedText(panelValues.fuelUsed1);
    picture.readOut2 = FuelUsedText(panelValues.fuelUsed2);
    return picture;
}

PanelPicture ReadPanelFrame(IPanelRoad& road, const PanelCommands& commands, FlightSample& sample) {
    // Zeroed first, so a road that writes nothing leaves the zeros its contract promises.
    sample = FlightSample{};
    if (commands.last)
        road.ReadLastSample(sample);
    else
        road.ReadSample(sample);
    // The tick count is taken after the read, so time spent waiting on the road counts toward the
    // fuel timer.
    return ComposePanelPicture(sample, commands, plat::TickCount(), road.BurnsOnlyWhileCombustion());
}
