// The exceedance judge and the flight rules over scripted series, one reading a quarter second.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/limits.h"
#include "tests/engine/readings.h"
#include "engine/judge.h"
#include "server/record/flightrules.h"

namespace {

const EngineLimits kPrinted = PrintedEngineLimits();

// Runs the judge from 0 to end seconds; shape changes the reading at time t. Returns every event.
std::vector<JudgeEvent> Judge(double end, const std::function<void(double, EngineReading&)>& shape,
                            ExceedanceJudge* keep = nullptr) {
    ExceedanceJudge local;
    ExceedanceJudge& judge = keep ? *keep : local;
    std::vector<JudgeEvent> all;
    for (double t = 0.0; t <= end + 1e-9; t += 0.25) {
        EngineReading r = Green();
        shape(t, r);
        for (const JudgeEvent& e : judge.Step(t, r)) all.push_back(e);
    }
    return all;
}

TEST(ExceedanceJudge, CountsAfterTwoSecondsBeyondAndEndsAfterTwoBack) {
    // Engine 2's oil pressure at 12 psi from 30 s to 34 s: a warning from 30 to 34, its extreme 12.
    ExceedanceJudge judge;
    const auto events = Judge(45.0, [](double t, EngineReading& r) {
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
    EXPECT_TRUE(Judge(20.0, [](double t, EngineReading& r) {
                    if (t >= 12.0 && t < 13.75) r.oilTemperature[0] = 130.0;
                }).empty());
    const auto events = Judge(40.0, [](double t, EngineReading& r) {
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
    EXPECT_EQ(LevelOf(kPrinted, Quantity::OilPressure, 25.0, true), Level::Caution);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::OilPressure, 85.0, true), Level::Caution);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::OilPressure, 19.9, true), Level::Warning);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::OilPressure, 55.0, true), Level::None);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::OilTemperature, 110.0, true), Level::Caution);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::OilTemperature, 125.0, false), Level::Warning);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::FuelFlow, kFuelFlowGreenMax + 1.0, true), Level::Caution);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::FuelFlow, 20.0, true), Level::None);  // a low flow is no exceedance
    // Each limit lies where the dials print it.
    EXPECT_EQ(LevelOf(kPrinted, Quantity::OilPressure, kOilPressureRedMax - 0.01, true), Level::Warning);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::OilPressure, kOilPressureGreenMin - 0.01, true), Level::Caution);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::OilTemperature, kOilTempRedMin + 0.01, true), Level::Warning);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::OilTemperature, kOilTempGreenMax + 0.01, true), Level::Caution);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::OilTemperature, kOilTempGreenMax, true), Level::None);
}

// The Baron's own oil-temperature arcs: green 38-118, yellow 118-125, red 125-150 deg C.
EngineLimits Baron() {
    EngineLimits limits = PrintedEngineLimits();
    const int t = static_cast<int>(Quantity::OilTemperature);
    std::string why;
    EXPECT_TRUE(LimitsFromArcs(Quantity::OilTemperature, {38, 118, 118, 125, 125, 150}, limits.quantity[t], why));
    limits.origin[t] = LimitsOrigin::Simulator;
    return limits;
}

TEST(ExceedanceJudge, JudgesByTheLimitsItIsGiven) {
    // 110 C is a caution by the printed bands and nothing by the Baron's; 130 C for 5 s is its warning.
    const auto hot = [](double t, EngineReading& r) { r.oilTemperature[0] = t >= 10.0 && t < 15.0 ? 130.0 : 110.0; };
    ExceedanceJudge baron(Baron());
    const auto events = Judge(30.0, hot, &baron);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].started);
    EXPECT_EQ(events[0].exceedance.quantity, Quantity::OilTemperature);
    EXPECT_EQ(events[0].exceedance.level, Level::Warning);
    EXPECT_DOUBLE_EQ(events[0].exceedance.start, 10.0);
    EXPECT_DOUBLE_EQ(events[0].exceedance.extreme, 130.0);
    EXPECT_FALSE(events[1].started);
    EXPECT_DOUBLE_EQ(events[1].exceedance.end, 15.0);
    EXPECT_EQ(Judge(30.0, [](double, EngineReading& r) { r.oilTemperature[0] = 110.0; }, &baron).size(), 0u);
    ExceedanceJudge printed;
    const auto byPrinted = Judge(30.0, [](double, EngineReading& r) { r.oilTemperature[0] = 110.0; }, &printed);
    ASSERT_FALSE(byPrinted.empty());
    EXPECT_EQ(byPrinted[0].exceedance.level, Level::Caution);
}

TEST(ExceedanceJudge, ColdOilAndLowFlowAreJudgedOnlyWhereTheLimitsHaveALowSide) {
    EngineLimits limits = PrintedEngineLimits();
    for (Quantity q : {Quantity::OilTemperature, Quantity::FuelFlow}) {
        const int i = static_cast<int>(q);
        limits.quantity[i].cautionBelow = limits.quantity[i].greenMin;
        limits.origin[i] = LimitsOrigin::Profile;
    }
    ExceedanceJudge judge(limits);
    const auto events = Judge(20.0, [](double, EngineReading& r) {  // a low flow once running 10 s
        r.oilTemperature[0] = 5.0;
        r.fuelFlow[1] = 20.0;
    }, &judge);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].exceedance.level, Level::Caution);
    EXPECT_EQ(events[1].exceedance.level, Level::Caution);
    EXPECT_EQ(LevelOf(limits, Quantity::FuelFlow, 20.0, true), Level::Caution);
    EXPECT_EQ(LevelOf(kPrinted, Quantity::FuelFlow, 20.0, true), Level::None);
}

TEST(ExceedanceJudge, ColdOilIsNotFlagged) {
    EXPECT_TRUE(Judge(60.0, [](double, EngineReading& r) { r.oilTemperature[0] = r.oilTemperature[1] = 5.0; }).empty());
}

TEST(ExceedanceJudge, OilPressureCountsOnlyAfterTenSecondsRunning) {
    // Engine 1 starts at 5 s with its pressure rising from 0 to 60 psi over 8 s: no exceedance. A stopped
    // engine's zero pressure is none either. Its pressure falling at 40 s after 35 s running is a warning.
    const auto events = Judge(60.0, [](double t, EngineReading& r) {
        r.running[0] = t >= 5.0;
        r.oilPressure[0] = t < 5.0 ? 0.0 : t < 13.0 ? (t - 5.0) * 7.5 : t >= 40.0 ? 10.0 : 60.0;
    });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].started);
    EXPECT_EQ(events[0].exceedance.engine, 1);
    EXPECT_EQ(events[0].exceedance.level, Level::Warning);
    EXPECT_DOUBLE_EQ(events[0].exceedance.start, 40.0);
    // Low pressure from the start, running for 10 s and no more, is not judged yet at 9.75 s.
    const auto early = Judge(9.75, [](double, EngineReading& r) { r.oilPressure[1] = 5.0; });
    EXPECT_TRUE(early.empty());
}

// The records an event list tells, each with its end, oldest first, as the recorder pairs them.
std::vector<Exceedance> Records(const std::vector<JudgeEvent>& events) {
    std::vector<Exceedance> out;
    for (const JudgeEvent& e : events) {
        if (e.started) {
            out.push_back(e.exceedance);
            continue;
        }
        for (Exceedance& x : out)
            if (x.end < 0.0 && x.engine == e.exceedance.engine && x.quantity == e.exceedance.quantity &&
                x.level == e.exceedance.level) {
                x.end = e.exceedance.end;
                x.extreme = e.exceedance.extreme;
            }
    }
    return out;
}

void ExpectRecord(const Exceedance& x, int engine, Quantity quantity, Level level, double start, double end,
                  double extreme) {
    EXPECT_EQ(x.engine, engine);
    EXPECT_EQ(x.quantity, quantity);
    EXPECT_EQ(x.level, level);
    EXPECT_DOUBLE_EQ(x.start, start);
    EXPECT_DOUBLE_EQ(x.end, end);
    EXPECT_DOUBLE_EQ(x.extreme, extreme);
}

TEST(ExceedanceJudge, CrossingTheRedLineEverySecondIsOneWarning) {
    // Three minutes of engine 1's oil pressure at 19 and 21 psi and engine 2's oil at 119 and 121 C, a
    // second each, beginning on either side of the red line: beyond green all along, in red every other
    // second. One warning each, from the first second to the last.
    for (const bool redFirst : {true, false}) {
        const auto records = Records(Judge(220.0, [redFirst](double t, EngineReading& r) {
            if (t < 20.0 || t >= 200.0) return;
            const bool red = (static_cast<int>(t) % 2 == 0) == redFirst;
            r.oilPressure[0] = red ? 19.0 : 21.0;
            r.oilTemperature[1] = red ? 121.0 : 119.0;
        }));
        ASSERT_EQ(records.size(), 2u) << (redFirst ? "red first" : "caution first");
        ExpectRecord(records[0], 1, Quantity::OilPressure, Level::Warning, 20.0, 200.0, 19.0);
        ExpectRecord(records[1], 2, Quantity::OilTemperature, Level::Warning, 20.0, 200.0, 121.0);
    }
}

TEST(ExceedanceJudge, FallingThroughCautionIntoRedIsOneWarning) {
    // Oil pressure dropping from 60 psi through 25 into 10 half a second later: one warning from 30 s.
    const auto records = Records(Judge(50.0, [](double t, EngineReading& r) {
        if (t >= 30.0 && t < 40.0) r.oilPressure[1] = t < 30.5 ? 25.0 : 10.0;
    }));
    ASSERT_EQ(records.size(), 1u);
    ExpectRecord(records[0], 2, Quantity::OilPressure, Level::Warning, 30.0, 40.0, 10.0);
}

TEST(ExceedanceJudge, AChangeOfLevelEndsOneRecordAndStartsTheOther) {
    // Oil at 105-112 C from 30 s, 122-130 C from 40 s, 108 C from 50 s, green from 60 s: a caution, a
    // warning and a caution, meeting where the value went into red and where it left it.
    const auto events = Judge(70.0, [](double t, EngineReading& r) {
        if (t >= 30.0 && t < 40.0) r.oilTemperature[0] = t < 35.0 ? 105.0 : 112.0;
        if (t >= 40.0 && t < 50.0) r.oilTemperature[0] = t < 45.0 ? 130.0 : 122.0;
        if (t >= 50.0 && t < 60.0) r.oilTemperature[0] = 108.0;
    });
    const auto records = Records(events);
    ASSERT_EQ(records.size(), 3u);
    ExpectRecord(records[0], 1, Quantity::OilTemperature, Level::Caution, 30.0, 40.0, 112.0);
    ExpectRecord(records[1], 1, Quantity::OilTemperature, Level::Warning, 40.0, 50.0, 130.0);
    ExpectRecord(records[2], 1, Quantity::OilTemperature, Level::Caution, 50.0, 60.0, 108.0);
    // Each told as it counted: the warning once 2 s in red, the step down after 2 s out of it.
    ASSERT_EQ(events.size(), 6u);
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].started, i % 2 == 0) << i;
}

TEST(ExceedanceJudge, AWarningBackInRedWithinTwoSecondsGoesOn) {
    // Red from 30 s, 1.5 s at 110 C from 35 s, red again until 40 s: one warning.
    const auto records = Records(Judge(50.0, [](double t, EngineReading& r) {
        if (t >= 30.0 && t < 40.0) r.oilTemperature[0] = t >= 35.0 && t < 36.5 ? 110.0 : 125.0;
    }));
    ASSERT_EQ(records.size(), 1u);
    ExpectRecord(records[0], 1, Quantity::OilTemperature, Level::Warning, 30.0, 40.0, 125.0);
}

TEST(ExceedanceJudge, ACautionThatTouchedRedWaitsToKnowItsLevel) {
    // At 110 C from 30 s with a quarter second at 125 C at 31.75 s: whether that is a warning is known 2 s
    // after it left red, at 34 s; then a caution from 30 s.
    ExceedanceJudge judge;
    const auto shape = [](double t, EngineReading& r) {
        if (t >= 30.0 && t < 40.0) r.oilTemperature[0] = t == 31.75 ? 125.0 : 110.0;
    };
    EXPECT_TRUE(Judge(33.75, shape, &judge).empty());
    EngineReading r = Green();
    shape(34.0, r);
    const auto told = judge.Step(34.0, r);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].started);
    EXPECT_EQ(told[0].exceedance.level, Level::Caution);
    EXPECT_DOUBLE_EQ(told[0].exceedance.start, 30.0);
    EXPECT_DOUBLE_EQ(told[0].exceedance.extreme, 125.0);
}

TEST(ExceedanceJudge, AReadingHoldsUntilTheNext) {
    // Readings a quarter second apart but for two gaps: red at 10 s with the next reading at 15 s (within
    // green), and red again from 30 s with the next reading within at 32 s and the one after at 40 s. Each
    // is a warning as long as the readings say, though no two readings beyond were 2 s apart.
    ExceedanceJudge judge;
    std::vector<JudgeEvent> events;
    for (double t = 0.0; t <= 45.0; t += 0.25) {
        if ((t > 10.0 && t < 15.0) || (t > 32.0 && t < 40.0) || (t > 30.0 && t < 32.0)) continue;
        EngineReading r = Green();
        if (t == 10.0 || t == 30.0) r.oilTemperature[1] = 124.0;
        for (const JudgeEvent& e : judge.Step(t, r)) events.push_back(e);
    }
    const auto records = Records(events);
    ASSERT_EQ(records.size(), 2u);
    ExpectRecord(records[0], 2, Quantity::OilTemperature, Level::Warning, 10.0, 15.0, 124.0);
    ExpectRecord(records[1], 2, Quantity::OilTemperature, Level::Warning, 30.0, 32.0, 124.0);
    // Readings at the same time as the last move nothing on.
    ExceedanceJudge still;
    EngineReading hot = Green();
    hot.oilTemperature[0] = 124.0;
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(still.Step(5.0, hot).empty());
    EXPECT_TRUE(still.Active().empty());
}

TEST(ExceedanceJudge, LowFuelIsACautionOfTheAircraftAfterTwoSecondsBelowTheReserve) {
    // 250 kg/h on each engine: 60 kg on board lasts 7.2 min, 300 kg 36 min, 400 kg 48 min. Below the
    // 45 min reserve from 10 s to 20 s (and 1.5 s at 30 s, too short to count).
    ExceedanceJudge judge;
    const auto events = Judge(40.0, [&judge](double t, EngineReading& r) {
        r.fuelOnBoard = t >= 10.0 && t < 20.0 ? (t < 15.0 ? 300.0 : 60.0) : t >= 30.0 && t < 31.5 ? 60.0 : 400.0;
        if (t >= 10.0 && t < 11.75) {
            EXPECT_TRUE(judge.Active().empty()) << t;
        }
    }, &judge);
    ASSERT_EQ(events.size(), 2u);
    const Exceedance& e = events[1].exceedance;
    EXPECT_EQ(e.engine, 0);
    EXPECT_EQ(e.quantity, Quantity::FuelEndurance);
    EXPECT_STREQ(QuantityName(e.quantity), "fuel_endurance_min");
    EXPECT_EQ(e.level, Level::Caution);
    EXPECT_DOUBLE_EQ(e.start, 10.0);
    EXPECT_DOUBLE_EQ(e.end, 20.0);
    EXPECT_DOUBLE_EQ(e.extreme, 7.2);  // the lowest endurance
    EXPECT_TRUE(judge.Active().empty());
}

TEST(ExceedanceJudge, NoLowFuelWithoutAQuantityOrABurningEngineOrAboveTheReserveGiven) {
    // No quantity, a bad one, or engines burning under 1 kg/h together: no endurance, no caution.
    for (const double onBoard : {std::nan(""), -5.0})
        EXPECT_TRUE(Judge(20.0, [onBoard](double, EngineReading& r) { r.fuelOnBoard = onBoard; }).empty());
    EXPECT_TRUE(Judge(20.0, [](double, EngineReading& r) {
                    r.fuelOnBoard = 10.0;
                    r.fuelFlow[0] = 0.4;
                    r.fuelFlow[1] = 0.5;
                }).empty());
    // 60 kg at 500 kg/h is 7.2 min: below the default reserve, above a reserve of 5 min.
    ExceedanceJudge shortReserve(PrintedEngineLimits(), 5.0);
    EXPECT_TRUE(Judge(20.0, [](double, EngineReading& r) { r.fuelOnBoard = 60.0; }, &shortReserve).empty());
    ExceedanceJudge usual;
    Judge(20.0, [](double, EngineReading& r) { r.fuelOnBoard = 60.0; }, &usual);
    ASSERT_EQ(usual.Active().size(), 1u);
    // The quantity lost (the source gives none) ends it, 2 s later, as a value back within does.
    const auto ended = Judge(30.0, [](double t, EngineReading& r) { r.fuelOnBoard = t < 10.0 ? 60.0 : std::nan(""); });
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_DOUBLE_EQ(ended[1].exceedance.end, 10.0);
}

// Catches an empty tank read as no quantity: 0 kg is the shortest endurance there is, however little
// burns; fuel left when the engines stop is judged at the last flow they burnt.
TEST(ExceedanceJudge, EmptyTanksAndStoppedEnginesHoldTheLowFuelCaution) {
    ExceedanceJudge empty;
    Judge(20.0, [](double t, EngineReading& r) {
        r.fuelOnBoard = t < 10.0 ? 30.0 : 0.0;
        if (t >= 10.0) r.fuelFlow[0] = r.fuelFlow[1] = 0.0;
    }, &empty);
    ASSERT_EQ(empty.Active().size(), 1u);
    EXPECT_EQ(empty.Active()[0].quantity, Quantity::FuelEndurance);
    EXPECT_DOUBLE_EQ(empty.Active()[0].extreme, 0.0);
    // 60 kg at 500 kg/h, then both engines stopped: still 7.2 min at the last flow.
    ExceedanceJudge stopped;
    Judge(30.0, [](double t, EngineReading& r) {
        r.fuelOnBoard = 60.0;
        if (t >= 10.0) r.fuelFlow[0] = r.fuelFlow[1] = 0.0;
    }, &stopped);
    ASSERT_EQ(stopped.Active().size(), 1u);
    EXPECT_DOUBLE_EQ(stopped.Active()[0].extreme, 7.2);
    // Tanks empty on an aircraft never run: a caution too; plenty of fuel and no flow ever: nothing.
    EXPECT_EQ(Judge(10.0, [](double, EngineReading& r) { r = EngineReading{}; r.fuelOnBoard = 0.0; }).size(), 1u);
    EXPECT_TRUE(Judge(10.0, [](double, EngineReading& r) { r = EngineReading{}; r.fuelOnBoard = 5.0; }).empty());
}

// Catches a stopped engine's zero flow judged against a profile's low side all the time it is parked.
TEST(ExceedanceJudge, ALowFuelFlowIsJudgedOnlyOnAnEngineRunningTenSeconds) {
    EngineLimits limits = PrintedEngineLimits();
    LimitRanges r;
    r.warningLow = {true, 0.0, 20.0};
    r.green = {true, 20.0, 450.0};
    std::string why;
    ASSERT_TRUE(LimitsFromRanges(Quantity::FuelFlow, r, limits.quantity[0], why)) << why;
    EXPECT_EQ(LevelOf(limits, Quantity::FuelFlow, 0.0, false), Level::None);
    EXPECT_EQ(LevelOf(limits, Quantity::FuelFlow, 0.0, true), Level::Warning);
    ExceedanceJudge parked(limits);
    EXPECT_TRUE(Judge(60.0, [](double, EngineReading& r) { r = EngineReading{}; }, &parked).empty());
    // Running from 0 with 10 kg/h: a warning from the reading after its first 10 s.
    ExceedanceJudge starved(limits);
    const auto events = Judge(20.0, [](double, EngineReading& r) { r.fuelFlow[1] = 10.0; }, &starved);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].exceedance.level, Level::Warning);
    EXPECT_DOUBLE_EQ(events[0].exceedance.start, 10.25);
}

// Catches a profile's gap between green and its next range never judged: beyond green is at least a caution.
TEST(ExceedanceJudge, AGapBetweenGreenAndTheNextRangeIsACaution) {
    for (const bool caution : {true, false}) {
        LimitRanges r;
        r.green = {true, 40.0, 100.0};
        if (caution) r.cautionHigh = {true, 110.0, 120.0};
        r.warningHigh = {true, 120.0, 150.0};
        EngineLimits limits = PrintedEngineLimits();
        std::string why;
        ASSERT_TRUE(LimitsFromRanges(Quantity::OilTemperature, r, limits.quantity[2], why)) << why;
        EXPECT_EQ(LevelOf(limits, Quantity::OilTemperature, 100.0, true), Level::None);
        EXPECT_EQ(LevelOf(limits, Quantity::OilTemperature, 105.0, true), Level::Caution);
        EXPECT_EQ(LevelOf(limits, Quantity::OilTemperature, 125.0, true), Level::Warning);
        ExceedanceJudge judge(limits);
        const auto events = Judge(40.0, [](double t, EngineReading& r) {
            if (t >= 5.0 && t < 35.0) r.oilTemperature[0] = 105.0;
        }, &judge);
        ASSERT_EQ(events.size(), 2u) << "caution range given: " << caution;
        EXPECT_EQ(events[1].exceedance.level, Level::Caution);
        EXPECT_DOUBLE_EQ(events[1].exceedance.start, 5.0);
        EXPECT_DOUBLE_EQ(events[1].exceedance.end, 35.0);
    }
}

// Catches a green reading restarting the count beyond green: red with a short return to green every 2 s
// is one warning, however the returns fall.
TEST(ExceedanceJudge, RedWithShortReturnsToGreenIsOneWarning) {
    for (const double red : {1.75, 1.0}) {
        const auto events = Judge(90.0, [red](double t, EngineReading& r) {
            if (t >= 20.0 && t < 80.0) r.oilPressure[0] = std::fmod(t - 20.0, 2.0) < red ? 5.0 : 35.0;
        });
        ASSERT_EQ(events.size(), 2u) << red << " s in red of every 2";
        EXPECT_EQ(events[1].exceedance.level, Level::Warning);
        EXPECT_DOUBLE_EQ(events[1].exceedance.start, 20.0);
        EXPECT_DOUBLE_EQ(events[1].exceedance.extreme, 5.0);
    }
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
