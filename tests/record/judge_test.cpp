// The exceedance judge and the flight rules over scripted series, one reading a quarter second.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/limits.h"
#include "tools/record/exceedance.h"
#include "tools/record/flightrules.h"

namespace {

// Both engines running in the green: 250 kg/h, 60 psi, 80 C.
MqttReading Green() {
    MqttReading r{};
    for (int e = 0; e < 2; ++e) {
        r.fuelFlow[e] = 250.0;
        r.oilPressure[e] = 60.0;
        r.oilTemperature[e] = 80.0;
        r.running[e] = true;
    }
    return r;
}

// Runs the judge from 0 to end seconds; shape changes the reading at time t. Returns every event.
std::vector<JudgeEvent> Judge(double end, const std::function<void(double, MqttReading&)>& shape,
                            ExceedanceJudge* keep = nullptr) {
    ExceedanceJudge local;
    ExceedanceJudge& judge = keep ? *keep : local;
    std::vector<JudgeEvent> all;
    for (double t = 0.0; t <= end + 1e-9; t += 0.25) {
        MqttReading r = Green();
        shape(t, r);
        for (const JudgeEvent& e : judge.Step(t, r)) all.push_back(e);
    }
    return all;
}

TEST(ExceedanceJudge, CountsAfterTwoSecondsBeyondAndEndsAfterTwoBack) {
    // Engine 2's oil pressure at 12 psi from 30 s to 34 s: a warning from 30 to 34, its extreme 12.
    ExceedanceJudge judge;
    const auto events = Judge(45.0, [](double t, MqttReading& r) {
        if (t >= 30.0 && t < 34.0) r.oilPressure[1] = t < 32.0 ? 15.0 : 12.0;
    }, &judge);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].started);
    EXPECT_FALSE(events[1].started);
    const Exceedance& e = events[1].exceedance;
    EXPECT_EQ(e.engine, 2);
    EXPECT_EQ(e.quantity, Quantity::OilPressure);
    EXPECT_EQ(e.level, Level::Warning);
    EXPECT_DOUBLE_EQ(e.start, 30.0);
    EXPECT_DOUBLE_EQ(e.end, 34.0);
    EXPECT_DOUBLE_EQ(e.extreme, 12.0);
    EXPECT_STREQ(QuantityName(e.quantity), "oil_pressure_psi");
    EXPECT_STREQ(LevelName(e.level), "warning");
    EXPECT_TRUE(judge.Active().empty());
}

TEST(ExceedanceJudge, ShortExcursionsAndShortReturnsDoNotCount) {
    // 1.75 s beyond is nothing; an exceedance back within for 1.5 s goes on as one.
    EXPECT_TRUE(Judge(20.0, [](double t, MqttReading& r) {
                    if (t >= 12.0 && t < 13.75) r.oilTemperature[0] = 130.0;
                }).empty());
    const auto events = Judge(40.0, [](double t, MqttReading& r) {
        if ((t >= 12.0 && t < 20.0) || (t >= 21.5 && t < 25.0)) r.fuelFlow[0] = 480.0;
    });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].exceedance.level, Level::Caution);
    EXPECT_EQ(events[1].exceedance.quantity, Quantity::FuelFlow);
    EXPECT_DOUBLE_EQ(events[1].exceedance.start, 12.0);
    EXPECT_DOUBLE_EQ(events[1].exceedance.end, 25.0);
}

TEST(ExceedanceJudge, CautionAndWarningBands) {
    using namespace limits;
    EXPECT_EQ(LevelOf(Quantity::OilPressure, 25.0, true), Level::Caution);
    EXPECT_EQ(LevelOf(Quantity::OilPressure, 85.0, true), Level::Caution);
    EXPECT_EQ(LevelOf(Quantity::OilPressure, 19.9, true), Level::Warning);
    EXPECT_EQ(LevelOf(Quantity::OilPressure, 55.0, true), Level::None);
    EXPECT_EQ(LevelOf(Quantity::OilTemperature, 110.0, true), Level::Caution);
    EXPECT_EQ(LevelOf(Quantity::OilTemperature, 125.0, false), Level::Warning);
    EXPECT_EQ(LevelOf(Quantity::FuelFlow, kFuelFlowGreenMax + 1.0, true), Level::Caution);
    EXPECT_EQ(LevelOf(Quantity::FuelFlow, 20.0, true), Level::None);  // a low flow is no exceedance
    // Each limit lies where the dials print it.
    EXPECT_EQ(LevelOf(Quantity::OilPressure, kOilPressureRedMax - 0.01, true), Level::Warning);
    EXPECT_EQ(LevelOf(Quantity::OilPressure, kOilPressureGreenMin - 0.01, true), Level::Caution);
    EXPECT_EQ(LevelOf(Quantity::OilTemperature, kOilTempRedMin + 0.01, true), Level::Warning);
    EXPECT_EQ(LevelOf(Quantity::OilTemperature, kOilTempGreenMax + 0.01, true), Level::Caution);
    EXPECT_EQ(LevelOf(Quantity::OilTemperature, kOilTempGreenMax, true), Level::None);
}

TEST(ExceedanceJudge, ColdOilIsNotFlagged) {
    EXPECT_TRUE(Judge(60.0, [](double, MqttReading& r) { r.oilTemperature[0] = r.oilTemperature[1] = 5.0; }).empty());
}

TEST(ExceedanceJudge, OilPressureCountsOnlyAfterTenSecondsRunning) {
    // Engine 1 starts at 5 s with its pressure rising from 0 to 60 psi over 8 s: no exceedance. A stopped
    // engine's zero pressure is none either. Its pressure falling at 40 s after 35 s running is a warning.
    const auto events = Judge(60.0, [](double t, MqttReading& r) {
        r.running[0] = t >= 5.0;
        r.oilPressure[0] = t < 5.0 ? 0.0 : t < 13.0 ? (t - 5.0) * 7.5 : t >= 40.0 ? 10.0 : 60.0;
    });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].started);
    EXPECT_EQ(events[0].exceedance.engine, 1);
    EXPECT_EQ(events[0].exceedance.level, Level::Warning);
    EXPECT_DOUBLE_EQ(events[0].exceedance.start, 40.0);
    // Low pressure from the start, running for 10 s and no more, is not judged yet at 9.75 s.
    const auto early = Judge(9.75, [](double, MqttReading& r) { r.oilPressure[1] = 5.0; });
    EXPECT_TRUE(early.empty());
}

TEST(FlightRules, BeginsOnRunningAndEndsAfterSixtyQuietSeconds) {
    FlightRules rules;
    EXPECT_EQ(rules.Step(0.0, false, true), FlightChange::None);
    EXPECT_EQ(rules.Step(1.0, true, false), FlightChange::None);  // nothing runs on a source that is away
    EXPECT_EQ(rules.Step(2.0, true, true), FlightChange::Begins);
    EXPECT_EQ(rules.Step(100.0, true, true), FlightChange::None);
    EXPECT_EQ(rules.Step(101.0, false, true), FlightChange::None);
    EXPECT_EQ(rules.Step(159.0, false, true), FlightChange::None);
    EXPECT_EQ(rules.Step(160.0, false, true), FlightChange::Ends);
    EXPECT_FALSE(rules.InFlight());
    // A source gone for 60 s ends one too, though its last values had an engine running.
    EXPECT_EQ(rules.Step(200.0, true, true), FlightChange::Begins);
    EXPECT_EQ(rules.Step(230.0, true, false), FlightChange::None);
    EXPECT_EQ(rules.Step(259.0, true, false), FlightChange::None);
    EXPECT_EQ(rules.Step(260.0, true, false), FlightChange::Ends);
}

}  // namespace
