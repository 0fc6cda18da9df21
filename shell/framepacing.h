// Frame pacing of the main loop: frames start on a grid one display refresh period apart, so a swap
// that does not wait for the display (a driver set to "vsync off", software drivers, SDL's offscreen
// driver) no longer lets the loop draw frames nobody sees.
#pragma once

#include <chrono>
#include <cstdint>

// The rate to pace by where the display's own is not known.
constexpr int kDefaultRefreshHz = 60;
// The paced period in hundredths of the named refresh period (see SetRefreshHz).
constexpr std::int64_t kPeriodPercent = 97;

// A display's reported rate as the loop uses it: the default for an unknown or absurd value.
int UsableRefreshHz(int reportedHz);

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit FramePacer(int refreshHz = kDefaultRefreshHz);
    void SetRefreshHz(int refreshHz);
    std::chrono::nanoseconds Period() const { return period_; }
    // True when the next frame may start at `now`.
    bool Due(Clock::time_point now) const { return now >= next_; }
    // Microseconds from `now` to the next frame's start, rounded up; 0 when it is due.
    std::int64_t MicrosecondsLeft(Clock::time_point now) const;
    // Notes a frame started at `now` and sets the next start one period later on the grid. A loop more
    // than a period behind starts a new grid at `now` instead of catching up with a burst of frames.
    void FrameStarted(Clock::time_point now);

private:
    std::chrono::nanoseconds period_;
    Clock::time_point next_{};
};
