// The server's limits in force over a real folder of profiles: a followed station's lookup, from a thread
// of its own, finds the folder the server was given, however early it comes.
#include "server/aircraftlimits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "../settings/test_support.h"

namespace {

std::string OilHot(int from) {
    return "[AIRCRAFT]\nMODEL = KVXT\n[OIL_TEMPERATURE]\nGREEN = 38-" + std::to_string(from) + "\nWARNING_HIGH = " +
           std::to_string(from) + "-150\n";
}

double OilGreenMax(const EngineLimits& limits) {
    return limits.quantity[static_cast<int>(Quantity::OilTemperature)].greenMax;
}

}  // namespace

// Catches a station's feed that looks its aircraft up before the server has set its folder, and so keeps
// the default folder's limits until the station's aircraft changes.
TEST(AircraftLimits, AStationLookedUpBeforeTheFolderIsSetGetsThatFolder) {
    TempDir config, given;
    fs::create_directories(config.path() / "kovexfuel" / "aircraft");
    WriteBytes((config.path() / "kovexfuel" / "aircraft" / "kvxt.ini").string(), OilHot(100));
    WriteBytes(given.file("kvxt.ini"), OilHot(118));
#ifdef _WIN32
    _putenv_s("XDG_CONFIG_HOME", config.path().string().c_str());
#else
    setenv("XDG_CONFIG_HOME", config.path().string().c_str(), 1);
#endif
    std::future<EngineLimits> early = std::async(std::launch::async, [] { return LimitsForStation("KVXT"); });
    // The feed's thread is already at work when the server comes to its folder.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    UseAircraftDir(given.path().string());
    EXPECT_EQ(OilGreenMax(early.get()), 118.0) << "the default folder's profile";
    EXPECT_EQ(OilGreenMax(LimitsForStation("KVXT")), 118.0);
    EXPECT_EQ(LimitsForStation("BE58"), PrintedEngineLimits());
}
