// An engine's EGT and CHT as every sink takes them: bad values refused and named, trailing empty
// cylinders dropped, the hottest cylinder standing for the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/temperatures.h"

namespace {

EngineTemperatures WithCylinders(std::initializer_list<double> egt, std::initializer_list<double> cht) {
    EngineTemperatures t;
    for (const double v : egt) t.egtCylinderC[t.egtCylinders++] = v;
    for (const double v : cht) t.chtCylinderC[t.chtCylinders++] = v;
    return t;
}

// Catches a wild value reaching a screen, or a refused one going unsaid.
TEST(EngineTemperatures, BadValuesAreRefusedAndNamed) {
    EXPECT_EQ(EngineTemperatureFault(-60.0), nullptr);
    EXPECT_EQ(EngineTemperatureFault(1200.0), nullptr);
    EXPECT_STREQ(EngineTemperatureFault(NAN), "not a number");
    EXPECT_STREQ(EngineTemperatureFault(-60.5), "below -60 C");
    EXPECT_STREQ(EngineTemperatureFault(1200.5), "above 1200 C");
    EXPECT_STREQ(EngineTemperatureFault(INFINITY), "above 1200 C");
    EXPECT_STREQ(EngineTemperatureFault(-INFINITY), "below -60 C");

    EngineTemperatures raw;
    raw.egtGiven = raw.chtGiven = true;
    raw.egtC = INFINITY;
    raw.chtC = 180.0;
    std::string fault;
    EngineTemperatures t = CheckedTemperatures(raw, 1, fault);
    EXPECT_TRUE(std::isnan(t.egtC));
    EXPECT_EQ(t.chtC, 180.0);
    EXPECT_EQ(fault, "engine 2 EGT = inf: above 1200 C");

    // A refused cylinder reads none; the hottest of the others stands for the engine.
    t = CheckedTemperatures(WithCylinders({700.0, NAN, 1500.0, 720.0}, {}), 0, fault);
    EXPECT_EQ(fault, "engine 1 EGT cylinder 2 = nan: not a number");
    ASSERT_EQ(t.egtCylinders, 4);
    EXPECT_TRUE(std::isnan(t.egtCylinderC[1]));
    EXPECT_TRUE(std::isnan(t.egtCylinderC[2]));
    EXPECT_EQ(t.egtC, 720.0);
    EXPECT_TRUE(std::isnan(t.chtC)) << "no CHT given";
}

// Catches X-Plane's twelve cylinders an engine shown as six where the engine has four, and the engine's
// own value shown where its cylinders say more.
TEST(EngineTemperatures, CylindersAndTheHottest) {
    EngineTemperatures raw = WithCylinders({650.0, 700.0, 0.0, 680.0, 0.0, 0.0}, {0.0, 0.0});
    raw.egtGiven = raw.chtGiven = true;
    raw.egtC = 600.0;
    raw.chtC = 170.0;
    std::string fault;
    const EngineTemperatures t = CheckedTemperatures(raw, 0, fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(t.egtCylinders, 4) << "a 0 before the last cylinder given is a reading, those after it none";
    EXPECT_EQ(t.egtCylinderC[2], 0.0);
    EXPECT_EQ(t.egtC, 700.0) << "the hottest cylinder's, not the engine's own";
    EXPECT_EQ(t.chtCylinders, 0);
    EXPECT_EQ(t.chtC, 170.0) << "without cylinders, the engine's own";

    EngineTemperatures none;
    const EngineTemperatures empty = CheckedTemperatures(none, 0, fault);
    EXPECT_TRUE(std::isnan(empty.egtC) && std::isnan(empty.chtC));
    EXPECT_EQ(fault, "");
}

}  // namespace
