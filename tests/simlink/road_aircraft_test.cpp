// The FSUIPC road naming the aircraft from the stand-in's name fields, and reading its fuel on board.
#include <gtest/gtest.h>

#include <cmath>

#include "simlink/FPCuser.h"
#include "simlink/fsuipcroad.h"
#include "simlink/panelvariables.h"
#include "tests/simlink/linkfixture.h"

using RoadAircraftTest = LinkTest;

// Catches a road that never reads the names, reads them from the wrong offsets or lengths, or names an
// aircraft while no simulator is there.
TEST_F(RoadAircraftTest, FsuipcRoadNamesTheStandInsAircraft) {
    {
        TFsuipcRoad alone;
        ASSERT_TRUE(alone.Open());
        EXPECT_FALSE(alone.Live());
        EXPECT_TRUE(alone.Aircraft().Empty());
        FlightSample none{};
        alone.ReadSample(none);
        EXPECT_TRUE(std::isnan(alone.FuelOnBoardKg())) << "no simulator, no fuel";
    }
    {
        StandIn sim({"--start-at", "520", "--time-scale", "0"});
        ASSERT_TRUE(sim.ready());
        TFsuipcRoad road;
        ASSERT_TRUE(road.Open());
        ASSERT_TRUE(road.Live());
        const AircraftName name = road.Aircraft();  // read when the link opened
        EXPECT_EQ(name.model, "KVXT");
        EXPECT_EQ(name.tail, "KVX01");
        EXPECT_EQ(name.type, "KOVEX");
        EXPECT_EQ(name.title, "KOVEX Twin (built-in flight)");
        // The built-in flight's tanks at 520 s, in whole pounds: some of the 544 kg burnt.
        FlightSample sample{};
        road.ReadSample(sample);
        EXPECT_GT(road.FuelOnBoardKg(), 400.0);
        EXPECT_LT(road.FuelOnBoardKg(), 544.0);
    }
    SimLinkClose();
    StandIn other({"--aircraft-model", "BE58", "--aircraft-id", "N123AB", "--aircraft-type", "Beech",
                   "--aircraft-title", "Beechcraft Baron 58 with a title longer than the sixty-four bytes kept"});
    ASSERT_TRUE(other.ready());
    TFsuipcRoad road;
    ASSERT_TRUE(road.Open());
    FlightSample sample{};
    road.ReadSample(sample);
    const AircraftName name = road.Aircraft();
    EXPECT_EQ(name.model, "BE58");
    EXPECT_EQ(name.tail, "N123AB");
    EXPECT_EQ(name.type, "Beech");
    EXPECT_EQ(name.title, "Beechcraft Baron 58 with a title longer than the sixty-four byte");
}
