// A simulator's arcs and a profile's ranges made into limits: only arcs that make sense are used.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/limits.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool Refused(Quantity q, const SimulatorArcs& arcs, const std::string& saying) {
    QuantityLimits out{};
    std::string why;
    if (LimitsFromArcs(q, arcs, out, why)) return false;
    EXPECT_NE(why.find(saying), std::string::npos) << why;
    return true;
}

TEST(LimitsFromArcs, TheBaronsOilTemperatureArcs) {
    QuantityLimits l{};
    std::string why;
    ASSERT_TRUE(LimitsFromArcs(Quantity::OilTemperature, {38, 118, 118, 125, 125, 150}, l, why)) << why;
    EXPECT_EQ(l.greenMin, 38.0);
    EXPECT_EQ(l.greenMax, 118.0);
    EXPECT_EQ(LevelOf(l, 110.0), Level::None);
    EXPECT_EQ(LevelOf(l, 120.0), Level::Caution);
    EXPECT_EQ(LevelOf(l, 130.0), Level::Warning);
    EXPECT_EQ(LevelOf(l, 160.0), Level::Warning);  // past the red arc's end is no better
    EXPECT_EQ(LevelOf(l, 10.0), Level::None);      // cold oil is not judged from arcs
}

TEST(LimitsFromArcs, LowSidesAndMissingArcs) {
    QuantityLimits l{};
    std::string why;
    // Oil pressure: red 0-20 and yellow 20-30 below green 30-80, nothing above.
    ASSERT_TRUE(LimitsFromArcs(Quantity::OilPressure, {30, 80, 20, 30, 0, 20}, l, why)) << why;
    EXPECT_EQ(LevelOf(l, 10.0), Level::Warning);
    EXPECT_EQ(LevelOf(l, 25.0), Level::Caution);
    EXPECT_EQ(LevelOf(l, 50.0), Level::None);
    EXPECT_EQ(LevelOf(l, 95.0), Level::None);
    // No yellow arc: red from 90, the gap between green and red a caution.
    ASSERT_TRUE(LimitsFromArcs(Quantity::OilPressure, {30, 80, 0, 0, 90, 100}, l, why)) << why;
    EXPECT_EQ(LevelOf(l, 80.0), Level::None);
    EXPECT_EQ(LevelOf(l, 85.0), Level::Caution);
    EXPECT_EQ(LevelOf(l, 95.0), Level::Warning);
}

TEST(LimitsFromArcs, RefusesArcsThatMakeNoSense) {
    EXPECT_TRUE(Refused(Quantity::OilTemperature, {0, 0, 0, 0, 0, 0}, "not set"));
    EXPECT_TRUE(Refused(Quantity::OilTemperature, {38, kNaN, 118, 125, 125, 150}, "not a number"));
    EXPECT_TRUE(Refused(Quantity::OilTemperature, {38, 118, 118, 125, 125, INFINITY}, "not a number"));
    EXPECT_TRUE(Refused(Quantity::OilPressure, {30, 80, 20, 30, -5, 20}, "below 0"));
    EXPECT_TRUE(Refused(Quantity::OilTemperature, {118, 38, 118, 125, 125, 150}, "backwards"));
    EXPECT_TRUE(Refused(Quantity::OilTemperature, {38, 118, 125, 118, 125, 150}, "backwards"));
    EXPECT_TRUE(Refused(Quantity::OilTemperature, {38, 118, 110, 125, 125, 150}, "overlaps"));
    EXPECT_TRUE(Refused(Quantity::OilTemperature, {38, 118, 118, 130, 125, 150}, "overlaps"));
    // Red between green and yellow is out of order.
    EXPECT_TRUE(Refused(Quantity::OilTemperature, {38, 118, 125, 150, 118, 125}, "overlaps or comes before"));
}

TEST(LimitsFromRanges, BothSidesAndTheirOrder) {
    LimitRanges r;
    r.warningLow = {true, -30, 0};
    r.cautionLow = {true, 0, 40};
    r.green = {true, 40, 100};
    r.cautionHigh = {true, 100, 105};
    r.warningHigh = {true, 105, 140};
    QuantityLimits l{};
    std::string why;
    ASSERT_TRUE(LimitsFromRanges(Quantity::OilTemperature, r, l, why)) << why;
    EXPECT_EQ(LevelOf(l, -10.0), Level::Warning);
    EXPECT_EQ(LevelOf(l, 20.0), Level::Caution);
    EXPECT_EQ(LevelOf(l, 110.0), Level::Warning);
    EXPECT_EQ(LevelOf(l, 102.0), Level::Caution);
    r.cautionLow = {true, 0, 45};
    EXPECT_FALSE(LimitsFromRanges(Quantity::OilTemperature, r, l, why));
    EXPECT_NE(why.find("overlaps"), std::string::npos) << why;
    r.cautionLow = {};
    r.green = {};
    EXPECT_FALSE(LimitsFromRanges(Quantity::OilTemperature, r, l, why));
    EXPECT_NE(why.find("no green"), std::string::npos) << why;
    LimitRanges flow;
    flow.green = {true, -10, 450};
    EXPECT_FALSE(LimitsFromRanges(Quantity::FuelFlow, flow, l, why));
    EXPECT_NE(why.find("below 0"), std::string::npos) << why;
}

}  // namespace
