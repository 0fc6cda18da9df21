// The FSUIPC road beside a stand-in that stops answering: a frame waits out one exchange, not each of its
// exchanges, and the panel's last frame asks the hung stand-in nothing.
#include <gtest/gtest.h>

#include <functional>

#include "platform/clock.h"
#include "simlink/fsuipcroad.h"
#include "simlink/panelvariables.h"
#include "tests/simlink/linkfixture.h"

namespace {

constexpr std::uint32_t kSendTimeoutMs = 350;
// One exchange's wait: ten attempts of the send time-out, each with the short timings' 1 ms after it.
constexpr std::uint32_t kExchangeWaitMs = 10 * (kSendTimeoutMs + 1);

using RoadHangTest = LinkTest;

std::uint32_t MsTaken(const std::function<void()>& step) {
    const std::uint32_t start = plat::TickCount();
    step();
    return plat::TickCount() - start;
}

}  // namespace

// Catches a frame whose exchanges (names, fuel, values) each wait out their own retries once the
// simulator hangs, so that an Esc waits for them all, and a last frame that asks the hung simulator again.
TEST_F(RoadHangTest, AFrameWaitsOutOneExchangeAndTheLastFrameNone) {
    UseShortTimings(kSendTimeoutMs);
    // The opening's three exchanges (versions, tanks, names) are answered, and none after them.
    StandIn sim({"--start-at", "520", "--time-scale", "0", "--fault", "never-answer", "--fault-after", "3"});
    ASSERT_TRUE(sim.ready());
    TFsuipcRoad road;
    ASSERT_TRUE(road.Open());
    ASSERT_TRUE(road.Live());
    ASSERT_EQ(road.Aircraft().model, "KVXT") << "the opening was not answered";
    // The first frame has the fuel and the values due, the second the names too (3 s after the opening).
    for (int frame = 0; frame < 2; ++frame) {
        FlightSample sample{};
        const std::uint32_t took = MsTaken([&] { road.ReadSample(sample); });
        EXPECT_GE(took, kExchangeWaitMs - kSendTimeoutMs) << "frame " << frame << " did not meet the hang";
        EXPECT_LT(took, kExchangeWaitMs + kExchangeWaitMs / 2) << "frame " << frame << " waited more than once";
        EXPECT_EQ(sample.combustion1, 0) << "values made up without an answer";
        EXPECT_TRUE(road.Live());
    }
    FlightSample last{};
    EXPECT_LT(MsTaken([&] { road.ReadLastSample(last); }), kExchangeWaitMs / 2) << "the last frame asked again";
    EXPECT_EQ(last.combustion1, 0);
}

// Catches a last frame that skips a simulator that answers: it reads as every other frame does.
TEST_F(RoadHangTest, TheLastFrameReadsAnAnsweringSimulator) {
    StandIn sim({"--start-at", "520", "--time-scale", "0"});
    ASSERT_TRUE(sim.ready());
    TFsuipcRoad road;
    ASSERT_TRUE(road.Open());
    FlightSample sample{};
    road.ReadSample(sample);
    FlightSample last{};
    road.ReadLastSample(last);
    EXPECT_EQ(last.combustion1, 1);
    EXPECT_GT(last.fuelFlowPph1, 0.0);
}
