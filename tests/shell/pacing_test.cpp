// The main loop's pacing through the real panel on SDL's offscreen driver, whose swaps never wait for
// a display: frames at most at the display's rate, no spinning while minimised, keys acted on at once.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/window.h"
#include "shell/KOVEXFuel.h"
#include "shell/framepacing.h"
#include "shell_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Waits until `done` holds or `limit` passes; false on the time-out.
template <typename Condition>
bool WaitFor(Condition done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// Catches a loop that draws as fast as the swap returns, one that spins while minimised, and pacing
// that holds keys back. Bounds are upper bounds on what the loop does: a busy machine only does less.
TEST_F(ShellTest, LoopKeepsToTheDisplayRateAndStillActsOnKeysAtOnce) {
    StartWindow();
    const int refreshHz = UsableRefreshHz(plat::DisplayRefreshHz(mainWindow));
    DestroyPanelWindow();

    std::atomic<bool> loopEnded{false};
    std::uint64_t shownFramesCounted = 0, minimisedFrames = 0, minimisedTurns = 0;
    double shownSeconds = 0, minimisedSeconds = 0;
    bool started = false, settled = false;
    Clock::time_point escPosted{};
    std::thread user([&] {
        const std::uint64_t before = shownFrames;
        started = WaitFor([&] { return loopEnded || shownFrames > before; }, std::chrono::seconds(60)) && !loopEnded;
        if (!started) return;
        const plat::WindowHandle window = mainWindow;  // set before the first frame, unchanged until the end

        const std::uint64_t frames0 = shownFrames;
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        shownFramesCounted = shownFrames - frames0;
        shownSeconds = Seconds(Clock::now() - t0);

        // Minimised as the desktop reports it; the loop has taken it once no frame came for 0.5 s.
        plat::PostMessage(window, plat::WM_ACTIVATE, plat::WA_INACTIVE | (1u << 16), 0);
        plat::PostMessage(window, plat::WM_SIZE, plat::SIZE_MINIMIZED, 0);
        std::uint64_t last = shownFrames;
        Clock::time_point lastChange = Clock::now();
        settled = WaitFor([&] {
            if (shownFrames != last) {
                last = shownFrames;
                lastChange = Clock::now();
            }
            return Clock::now() - lastChange > std::chrono::milliseconds(500);
        }, std::chrono::seconds(30));
        const std::uint64_t frames1 = shownFrames, turns1 = idleTurns;
        const Clock::time_point t1 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        minimisedFrames = shownFrames - frames1;
        minimisedTurns = idleTurns - turns1;
        minimisedSeconds = Seconds(Clock::now() - t1);

        escPosted = Clock::now();
        plat::PostMessage(window, plat::WM_KEYDOWN, 27, 1);
    });
    const ExitCode code = RunMainLoop();
    const Clock::time_point ended = Clock::now();
    loopEnded = true;
    user.join();

    ASSERT_TRUE(started) << "no frame within 60 s";
    EXPECT_EQ(code, kExitUserEnded);
    // One frame more than the rate allows for the interval's ends, one for a late frame caught up.
    EXPECT_LE(shownFramesCounted, 1.05 * refreshHz * shownSeconds + 2)
        << shownFramesCounted << " frames in " << shownSeconds << " s at " << refreshHz << " Hz";
    EXPECT_GE(shownFramesCounted, 2u) << "the loop stopped showing frames";
    ASSERT_TRUE(settled) << "frames went on after the window was minimised";
    EXPECT_EQ(minimisedFrames, 0u);
    // A turn a period, and one for each message; a spinning loop makes thousands.
    EXPECT_LE(minimisedTurns, 2.0 * refreshHz * minimisedSeconds + 10)
        << minimisedTurns << " turns in " << minimisedSeconds << " s";
    EXPECT_GE(minimisedTurns, 1u) << "the minimised loop stopped turning";
    EXPECT_LT(Seconds(ended - escPosted), 0.5) << "Esc waited for the loop";
}
