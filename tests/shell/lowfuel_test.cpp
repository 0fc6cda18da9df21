// The panel's low-fuel caution through the FSUIPC road beside the stand-in, whose built-in flight has
// run its tanks dry: an empty tank is the shortest endurance there is, not a quantity unknown.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/panelalerts.h"
#include "simlink/fsuipcroad.h"
#include "simlink/panelreading.h"
#include "simlink/panelvariables.h"
#include "tests/settings/test_support.h"
#include "tests/simlink/linkfixture.h"

using PanelLowFuelTest = LinkTest;

// Catches 0 lb from the simulator read as "no quantity", which ended the caution as the tanks ran dry.
TEST_F(PanelLowFuelTest, TanksRunDryHoldTheLowFuelCaution) {
    StandIn sim({"--start-at", "10000", "--time-scale", "0"});
    ASSERT_TRUE(sim.ready());
    TFsuipcRoad road;
    ASSERT_TRUE(road.Open());
    ASSERT_TRUE(road.Live());
    TempDir dir;
    PanelAlerts alerts(false, 45.0, dir.path().string());
    for (int i = 0; i <= 40; ++i) {
        FlightSample sample{};
        road.ReadSample(sample);
        EngineReading reading = EngineReadingOf(sample);
        reading.fuelOnBoard = road.FuelOnBoardKg();
        alerts.Step(i * 0.1, reading, road.Live(), road.Aircraft());
    }
    EXPECT_EQ(road.FuelOnBoardKg(), 0.0) << "the stand-in's tanks are dry";
    const std::vector<Exceedance> active = alerts.Active();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].quantity, Quantity::FuelEndurance);
    EXPECT_EQ(active[0].level, Level::Caution);
    EXPECT_DOUBLE_EQ(active[0].extreme, 0.0);
}
