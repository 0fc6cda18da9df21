// Endurance and the fuel quantities taken from a source: a wrong sum or a wild quantity taken would
// raise or hide a low-fuel caution.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/fuel.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

EngineReading Burning(double flow1, double flow2, double onBoard) {
    EngineReading r{};
    r.fuelFlow[0] = flow1;
    r.fuelFlow[1] = flow2;
    r.running[0] = r.running[1] = true;
    r.fuelOnBoard = onBoard;
    return r;
}

// Catches the low-fuel caution ending when the tanks run dry or the engines stop: what it judges is known
// there, though the endurance shown is not.
TEST(Endurance, AsJudgedAnEmptyTankIsZeroAndAStoppedEngineBurnsAtItsLastFlow) {
    EXPECT_DOUBLE_EQ(JudgedEnduranceMinutes(0.0, 0.0, kNaN), 0.0);
    EXPECT_DOUBLE_EQ(JudgedEnduranceMinutes(0.0, 0.5, 300.0), 0.0);
    EXPECT_DOUBLE_EQ(JudgedEnduranceMinutes(60.0, 0.0, 480.0), 7.5);
    EXPECT_DOUBLE_EQ(JudgedEnduranceMinutes(60.0, 120.0, 480.0), 30.0);  // the flow of now while it burns
    EXPECT_TRUE(std::isnan(JudgedEnduranceMinutes(60.0, 0.0, kNaN)));   // no flow ever known
    EXPECT_TRUE(std::isnan(JudgedEnduranceMinutes(kNaN, 0.0, 480.0)));  // no quantity
    EXPECT_TRUE(std::isnan(JudgedEnduranceMinutes(-1.0, 100.0, 480.0)));
}

TEST(Endurance, FuelOnBoardOverTheTotalFlowInMinutes) {
    EXPECT_DOUBLE_EQ(EnduranceMinutes(Burning(60.0, 60.0, 60.0)), 30.0);
    EXPECT_DOUBLE_EQ(EnduranceMinutes(Burning(100.0, 0.0, 212.0)), 127.2);
    // A flow that is not finite or below 0 burns nothing.
    EXPECT_DOUBLE_EQ(TotalFuelFlow(Burning(-5.0, 120.0, 0.0)), 120.0);
    EXPECT_DOUBLE_EQ(TotalFuelFlow(Burning(kNaN, std::numeric_limits<double>::infinity(), 0.0)), 0.0);
    EXPECT_DOUBLE_EQ(EnduranceMinutes(Burning(60.0, 60.0, 0.0)), 0.0);  // dry tanks last nothing
}

TEST(Endurance, NoneWithoutAQuantityOrWhileNoEngineBurns) {
    EXPECT_TRUE(std::isnan(EnduranceMinutes(Burning(60.0, 60.0, kNaN))));
    EXPECT_TRUE(std::isnan(EnduranceMinutes(Burning(60.0, 60.0, -1.0))));
    EXPECT_TRUE(std::isnan(EnduranceMinutes(Burning(0.0, 0.0, 200.0))));
    EXPECT_TRUE(std::isnan(EnduranceMinutes(Burning(0.5, 0.49, 200.0))));  // under 1 kg/h
    EXPECT_DOUBLE_EQ(EnduranceMinutes(Burning(0.5, 0.5, 200.0)), 12000.0);
}

TEST(FuelQuantity, NaNNegativeAndBeyondTenTimesTheTanksRefused) {
    EXPECT_EQ(FuelQuantityFault(0.0, 544.0), nullptr);
    EXPECT_EQ(FuelQuantityFault(5440.0, 544.0), nullptr);
    EXPECT_STREQ(FuelQuantityFault(5440.5, 544.0), "more than ten times the tanks' capacity");
    EXPECT_STREQ(FuelQuantityFault(kNaN, 544.0), "not a number");
    EXPECT_STREQ(FuelQuantityFault(-0.1, 544.0), "below 0");
    EXPECT_STREQ(FuelQuantityFault(std::numeric_limits<double>::infinity(), 0.0),
                 "more than ten times the tanks' capacity");
    // Without a capacity known, the generous one stands for it.
    EXPECT_EQ(FuelQuantityFault(200000.0, 0.0), nullptr);
    EXPECT_NE(FuelQuantityFault(10.0 * fuel::kUnknownTanksKg + 1.0, 0.0), nullptr);
}

}  // namespace
