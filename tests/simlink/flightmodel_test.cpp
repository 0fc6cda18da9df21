// The stand-in's flight model: the needles travel the dials' printed scales through a flight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "simlink/conversions.h"
#include "engine/limits.h"
#include "sources/flightmodel.h"
#include "sources/offsetspace.h"

namespace {

FlightModel At(double seconds) {
    FlightModel m;
    FlightModelReset(m);
    FlightModelAdvance(m, seconds);
    return m;
}

// Catches: a script whose values leave the gauges' ranges or whose phases come in the wrong order.
TEST(FlightModel, PhasesStayOnTheScales) {
    const FlightModel off = At(5);
    EXPECT_FALSE(off.engine[0].running);
    EXPECT_EQ(off.engine[0].fuelFlowKgh, 0.0);
    EXPECT_DOUBLE_EQ(off.engine[0].oilTempC, kAmbientC);

    const FlightModel oneStarted = At(20);
    EXPECT_TRUE(oneStarted.engine[0].running);
    EXPECT_FALSE(oneStarted.engine[1].running);

    const FlightModel idle = At(80);
    for (const EngineModel& e : idle.engine) {
        EXPECT_TRUE(e.running);
        EXPECT_GE(e.oilPressPsi, 20.0);
        EXPECT_LE(e.oilPressPsi, 40.0);
        EXPECT_GT(e.oilTempC, kAmbientC);
        EXPECT_LT(e.fuelFlowKgh, 60.0);
    }
    EXPECT_STREQ(FlightModelPhase(At(100)), "run-up");
    const FlightModel takeOff = At(200);
    EXPECT_GT(takeOff.engine[0].fuelFlowKgh, 250.0);
    EXPECT_LE(takeOff.engine[0].fuelFlowKgh, 400.0);

    const FlightModel cruise = At(590);
    for (const EngineModel& e : cruise.engine) {
        EXPECT_GE(e.oilPressPsi, 60.0);
        EXPECT_GE(e.oilTempC, 80.0);
    }
    EXPECT_LT(cruise.fuelKg[0], At(0).fuelKg[0]);
}

// Catches: a demo flight that shows (and records) cautions: once both engines run, every value stays
// out of the dials' caution and warning bands (oil still warming up below the green is not judged).
TEST(FlightModel, HealthyEnginesStayOutOfTheBands) {
    FlightModel m;
    FlightModelReset(m);
    FlightModelAdvance(m, 40.0);
    for (double t = 40.0; t < 900.0; t += 1.0) {
        FlightModelAdvance(m, 1.0);
        for (const EngineModel& e : m.engine) {
            ASSERT_TRUE(e.running) << t;
            EXPECT_GE(e.oilPressPsi, limits::kOilPressureGreenMin) << t;
            EXPECT_LE(e.oilPressPsi, limits::kOilPressureGreenMax) << t;
            EXPECT_LE(e.oilTempC, limits::kOilTempGreenMax) << t;
            EXPECT_LE(e.fuelFlowKgh, limits::kFuelFlowGreenMax) << t;
        }
    }
}

// Catches: a pause or menu phase that goes on flying, or flags that never show.
TEST(FlightModel, PauseAndMenuFreezeTheAircraft) {
    const FlightModel early = At(601);
    const FlightModel late = At(629);
    EXPECT_TRUE(early.paused);
    EXPECT_TRUE(late.paused);
    EXPECT_EQ(early.fuelKg[0], late.fuelKg[0]);
    EXPECT_EQ(early.engine[0].oilTempC, late.engine[0].oilTempC);
    EXPECT_TRUE(At(710).inMenu);
    EXPECT_FALSE(At(710).paused);
    EXPECT_FALSE(At(800).inMenu);
}

// Catches an EGT that does not peak as leaning goes on, a peak far from where a lean find expects it, and
// cylinders that run alike: leaning from full rich, each cylinder's EGT rises to one peak and falls beyond
// it; the peak lies between the best-power and best-economy mixtures; the cylinders' peaks come at
// different mixtures, one of them first, and the cylinders read tens of degrees apart.
TEST(FlightModel, EgtPeaksAsTheMixtureIsLeaned) {
    constexpr double kStep = 0.005;
    for (int engine = 0; engine < 2; ++engine) {
        double peakAt[kModelCylinders];
        for (int c = 0; c < kModelCylinders; ++c) {
            double best = -1e9, bestAt = 1.0;
            for (double m = 1.0; m >= 0.1; m -= kStep) {
                const double egt = SettledEgtC(engine, c, 0.8, m);
                if (egt > best) {
                    best = egt;
                    bestAt = m;
                }
            }
            peakAt[c] = bestAt;
            EXPECT_GE(bestAt, kBestEconomyMixture) << engine << " " << c;
            EXPECT_LE(bestAt, kBestPowerMixture) << engine << " " << c;
            EXPECT_LT(SettledEgtC(engine, c, 0.8, 1.0), best - 60.0) << "full rich runs well below peak";
            EXPECT_LT(SettledEgtC(engine, c, 0.8, bestAt - 0.15), best - 20.0) << "lean of peak falls again";
            for (double m = 1.0; m > bestAt + kStep; m -= kStep)
                EXPECT_LT(SettledEgtC(engine, c, 0.8, m), SettledEgtC(engine, c, 0.8, m - kStep)) << "rich side rises";
        }
        int first = 0, firsts = 0;
        for (int c = 0; c < kModelCylinders; ++c)
            if (peakAt[c] > peakAt[first]) first = c;
        for (int c = 0; c < kModelCylinders; ++c) firsts += peakAt[c] == peakAt[first];
        EXPECT_EQ(firsts, 1) << "one cylinder peaks first";
        double low = 1e9, high = -1e9;
        for (int c = 0; c < kModelCylinders; ++c) {
            low = std::fmin(low, SettledEgtC(engine, c, 0.8, 0.74));
            high = std::fmax(high, SettledEgtC(engine, c, 0.8, 0.74));
        }
        EXPECT_GE(high - low, 20.0);
        EXPECT_LE(high - low, 100.0);
    }
}

// Catches a demo flight without a lean find or shock cooling to show, and a lean that burns as much: in
// its lean find the hottest EGT first rises and later falls, and the flow drops; once the power is pulled
// back the heads cool faster than 28 C (50 F) a minute.
TEST(FlightModel, DemoFlightLeansAndCoolsFast) {
    FlightModel m = At(779.0);
    const double richFlow = m.engine[0].fuelFlowKgh;
    const auto hottest = [](const double* values) {
        double h = -1e9;
        for (int c = 0; c < kModelCylinders; ++c) h = std::fmax(h, values[c]);
        return h;
    };
    double peak = -1e9;
    const double before = hottest(m.engine[0].egtC);
    for (double t = 779.0; t < 925.0; t += 1.0) {
        FlightModelAdvance(m, 1.0);
        peak = std::fmax(peak, hottest(m.engine[0].egtC));
    }
    EXPECT_STREQ(FlightModelPhase(At(800.0)), "leaning");
    EXPECT_GT(peak, before + 60.0) << "leaning raised the EGT to its peak";
    EXPECT_LT(hottest(m.engine[0].egtC), peak - 30.0) << "and beyond it the EGT fell";
    EXPECT_LT(m.engine[0].fuelFlowKgh, richFlow * 0.8) << "leaning saves fuel";

    FlightModel d = At(1199.0);
    const double cruiseCht = hottest(d.engine[0].chtC);
    FlightModelAdvance(d, 61.0);
    EXPECT_STREQ(FlightModelPhase(d), "descent");
    EXPECT_GT(cruiseCht - hottest(d.engine[0].chtC), 28.0) << "shock cooling in the first minute";
}

// Catches CHT that jumps with the power instead of following it over minutes: 30 s after the take-off
// power is set the heads have gone less than half of their way; after ten minutes nearly all of it.
TEST(FlightModel, ChtFollowsThePowerOverMinutes) {
    const FlightModel before = At(150.0);
    const FlightModel soon = At(180.0);
    const FlightModel settled = At(150.0 + 600.0 - 60.0);  // within the climb and cruise, the power near
    for (int c = 0; c < kModelCylinders; ++c) {
        const double way = settled.engine[0].chtC[c] - before.engine[0].chtC[c];
        EXPECT_GT(way, 40.0) << c;
        EXPECT_LT(soon.engine[0].chtC[c] - before.engine[0].chtC[c], way / 2.0) << c;
    }
    // The EGT follows within seconds.
    const FlightModel egtSoon = At(165.0);
    EXPECT_NEAR(egtSoon.engine[0].egtC[0], SettledEgtC(0, 0, 1.0, 1.0), 15.0);
}

// Catches: raw encodings that do not match what the panel's conversions read back.
TEST(FlightModel, OffsetsUseThePanelsEncodings) {
    EXPECT_NEAR(OilPressureValue(OilPressureRaw(77.0)), 77.0, 0.01);
    EXPECT_NEAR(OilTemperatureValue(OilTemperatureRaw(110.0)), 110.0, 0.03);
    EXPECT_EQ(OilPressureRaw(-5.0), 0);
    EXPECT_EQ(OilPressureRaw(1e9), 65535);
    EXPECT_EQ(OilTemperatureRaw(-1e9), -32768);

    const FlightModel m = At(590);
    static std::uint8_t space[kOffsetSpaceSize];
    WriteModelOffsets(m, space);
    double pph = 0;
    std::memcpy(&pph, space + 0x09B0, 8);
    EXPECT_NEAR(FuelFlowKgPerHour(pph), m.engine[1].fuelFlowKgh, 1e-9);
    std::uint16_t combustion = 0;
    std::memcpy(&combustion, space + 0x0894, 2);
    EXPECT_EQ(combustion, 1);
    std::int32_t capacity = 0, level = 0;
    std::memcpy(&capacity, space + 0x0B98, 4);
    std::memcpy(&level, space + 0x0B94, 4);
    EXPECT_EQ(capacity, 100);
    EXPECT_GT(level, 0);
    EXPECT_LT(level, 8388608);
    // The hottest cylinder's EGT in degrees Rankine and CHT in degrees Fahrenheit, as doubles.
    double rankine = 0, fahrenheit = 0, hottestEgt = -1e9, hottestCht = -1e9;
    std::memcpy(&rankine, space + 0x3AB0, 8);
    std::memcpy(&fahrenheit, space + 0x0980, 8);
    for (int c = 0; c < kModelCylinders; ++c) {
        hottestEgt = std::fmax(hottestEgt, m.engine[1].egtC[c]);
        hottestCht = std::fmax(hottestCht, m.engine[1].chtC[c]);
    }
    EXPECT_NEAR(rankine, (hottestEgt * 9.0 / 5.0 + 32.0) + 459.67, 1e-9);
    EXPECT_NEAR(fahrenheit, hottestCht * 9.0 / 5.0 + 32.0, 1e-9);
}

}  // namespace
