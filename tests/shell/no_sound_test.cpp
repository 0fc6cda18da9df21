// A machine without a sound output: the panel says so once and goes on judging and calling, silent.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../settings/test_support.h"
#include "platform/process.h"
#include "tests/engine/readings.h"
#include "shell/panelalerts.h"

// Catches a missing output that stops the panel, nags at every call, or is never told.
TEST(PanelAlerts, NoSoundOutputIsOneLineAndNoError) {
    plat::SetEnvironmentVariable("SDL_AUDIODRIVER", "no-such-driver");
    TempDir dir;
    WriteBytes(dir.file("kvxt.ini"), "[AIRCRAFT]\nMODEL = KVXT\n[OIL_TEMPERATURE]\nGREEN = 40-60\nWARNING_HIGH = 60-140\n");
    AircraftName kvxt;
    kvxt.model = "KVXT";
    const EngineReading hot = BothRunning(240.0, 70.0, 88.0);
    PanelAlerts alerts(true, 45.0, dir.path().string());
    // The profiles are read off the judging thread: the hot oil is a warning only once they are.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (alerts.ProfileReads() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(alerts.ProfileReads(), 1u) << "the profiles' folder was not read";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int i = 0; i <= 100; ++i) alerts.Step(i * 0.1, hot, true, kvxt);  // calls at 2, 4, ... 10 s
    alerts.Acknowledge();
    testing::internal::GetCapturedStdout();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string start = "KOVEXFuel: no sound output (", end = "): exceedances are not sounded\n";
    ASSERT_GE(said.size(), start.size() + end.size()) << said;
    EXPECT_EQ(said.substr(0, start.size()), start) << said;
    EXPECT_EQ(said.substr(said.size() - end.size()), end) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    EXPECT_FALSE(alerts.Active().empty()) << "still judged";
}
