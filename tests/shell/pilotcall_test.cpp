// Calling the pilot: when a warning and a caution sound, what acknowledging quiets, and the tones.
#include "shell/pilotcall.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Exceedance Counting(int engine, Quantity quantity, Level level, double start) {
    return Exceedance{engine, quantity, level, start, -1.0, 0.0};
}

const Exceedance kOilPressure1 = Counting(1, Quantity::OilPressure, Level::Warning, 0.0);
const Exceedance kOilTemperature2 = Counting(2, Quantity::OilTemperature, Level::Caution, 0.0);

// Power of the tone at hz in samples, against their whole power: near 1 for a pure tone of hz.
double ShareAt(const std::vector<std::int16_t>& samples, double hz) {
    double re = 0, im = 0, all = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * 3.14159265358979323846 * hz * static_cast<double>(i) / kToneRate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
        all += static_cast<double>(samples[i]) * samples[i];
    }
    return all > 0 ? 2 * (re * re + im * im) / (static_cast<double>(samples.size()) * all) : 0.0;
}

}  // namespace

// Catches a warning that sounds once and is then forgotten, one that sounds every frame, and one that goes
// on after the pilot acknowledged it.
TEST(PilotCall, WarningRepeatsEveryTwoSecondsUntilAcknowledged) {
    PilotCall call;
    EXPECT_EQ(call.Step(10.0, {kOilPressure1}), Call::Warning);
    EXPECT_TRUE(call.Calling());
    EXPECT_EQ(call.Step(10.02, {kOilPressure1}), Call::None);
    EXPECT_EQ(call.Step(11.9, {kOilPressure1}), Call::None);
    EXPECT_EQ(call.Step(12.0, {kOilPressure1}), Call::Warning);
    EXPECT_EQ(call.Step(13.0, {kOilPressure1}), Call::None);
    EXPECT_EQ(call.Step(14.1, {kOilPressure1}), Call::Warning);
    EXPECT_TRUE(call.Acknowledge()) << "a warning was calling";
    EXPECT_FALSE(call.Calling());
    for (double t = 14.2; t < 30.0; t += 0.5) EXPECT_EQ(call.Step(t, {kOilPressure1}), Call::None) << t;
    EXPECT_FALSE(call.Acknowledge()) << "nothing left calling";
}

// Catches a caution that nags like a warning, or one never heard.
TEST(PilotCall, CautionSoundsOnce) {
    PilotCall call;
    EXPECT_EQ(call.Step(0.0, {kOilTemperature2}), Call::Caution);
    EXPECT_FALSE(call.Calling());
    for (double t = 0.5; t < 10.0; t += 0.5) EXPECT_EQ(call.Step(t, {kOilTemperature2}), Call::None) << t;
    EXPECT_EQ(call.Step(10.0, {}), Call::None) << "its end is silent";
}

// Catches an acknowledgement that silences the rest of the flight: another exceedance, a caution turning
// into a warning (a new record) and the same quantity going beyond again all call again.
TEST(PilotCall, NewExceedanceAfterAcknowledgementCallsAgain) {
    PilotCall call;
    EXPECT_EQ(call.Step(0.0, {kOilTemperature2}), Call::Caution);
    EXPECT_TRUE(call.Acknowledge()) << "its tone may still play";
    EXPECT_FALSE(call.Acknowledge());
    EXPECT_EQ(call.Step(1.0, {kOilTemperature2, kOilPressure1}), Call::Warning) << "another engine's warning";
    EXPECT_TRUE(call.Acknowledge());
    EXPECT_EQ(call.Step(3.5, {kOilTemperature2, kOilPressure1}), Call::None);

    const Exceedance hotter = Counting(2, Quantity::OilTemperature, Level::Warning, 4.0);
    EXPECT_EQ(call.Step(4.0, {hotter, kOilPressure1}), Call::Warning) << "the caution became a warning";
    EXPECT_EQ(call.Step(6.0, {hotter, kOilPressure1}), Call::Warning) << "and repeats";
    call.Acknowledge();

    EXPECT_EQ(call.Step(7.0, {}), Call::None);
    EXPECT_EQ(call.Step(8.0, {Counting(1, Quantity::OilPressure, Level::Warning, 8.0)}), Call::Warning)
        << "the same quantity beyond again";
    call.Acknowledge();
    EXPECT_EQ(call.Step(9.0, {Counting(1, Quantity::OilPressure, Level::Warning, 8.0),
                              Counting(1, Quantity::FuelFlow, Level::Caution, 9.0)}),
              Call::Caution);
}

// Catches a new caution's tone cutting into a warning still calling.
TEST(PilotCall, WarningCallingCoversANewCaution) {
    PilotCall call;
    EXPECT_EQ(call.Step(0.0, {kOilPressure1}), Call::Warning);
    EXPECT_EQ(call.Step(0.5, {kOilPressure1, kOilTemperature2}), Call::None);
    EXPECT_EQ(call.Step(2.0, {kOilPressure1, kOilTemperature2}), Call::Warning);
}

// Catches [ALERTS] SOUND=N still sounding.
TEST(PilotCall, SoundOffCallsNothing) {
    PilotCall call(false);
    EXPECT_EQ(call.Step(0.0, {kOilPressure1}), Call::None);
    EXPECT_EQ(call.Step(2.0, {kOilPressure1}), Call::None);
    EXPECT_EQ(call.Step(4.0, {kOilPressure1, kOilTemperature2}), Call::None);
    EXPECT_EQ(call.Step(9.0, {Counting(2, Quantity::FuelFlow, Level::Warning, 9.0)}), Call::None);
}

// Catches a tone at another pitch than the one the call's test listens for, a click of a start, or a
// warning tone longer than its repeat.
TEST(PilotCall, TonesAreBeepsAtTheirPitch) {
    const std::vector<std::int16_t> warning = CallTone(Call::Warning);
    const std::vector<std::int16_t> caution = CallTone(Call::Caution);
    EXPECT_TRUE(CallTone(Call::None).empty());
    ASSERT_FALSE(warning.empty());
    ASSERT_FALSE(caution.empty());
    EXPECT_LT(warning.size(), static_cast<std::size_t>(PilotCall::kRepeatSeconds * kToneRate));
    EXPECT_GT(ShareAt(warning, kWarningToneHz), 0.5);
    EXPECT_LT(ShareAt(warning, kCautionToneHz), 0.05);
    EXPECT_GT(ShareAt(caution, kCautionToneHz), 0.5);
    EXPECT_LT(std::abs(warning.front()), 200);
    EXPECT_LT(std::abs(warning.back()), 200);
}
