// Frame starts on a grid of refresh periods, kept in the steady clock's own resolution: adding the
// period to the last start, rather than to the moment a wait ended, keeps the waits' rounding from
// slowing the rate below the refresh rate.
#include "shell/framepacing.h"

int UsableRefreshHz(int reportedHz) {
    // Above 1000 Hz no display exists; a value there is a driver's mistake.
    return reportedHz > 0 && reportedHz <= 1000 ? reportedHz : kDefaultRefreshHz;
}

FramePacer::FramePacer(int refreshHz) : period_(0) { SetRefreshHz(refreshHz); }

void FramePacer::SetRefreshHz(int refreshHz) {
    const std::int64_t hz = UsableRefreshHz(refreshHz);
    // Rounded up, so the paced rate never exceeds the refresh rate.
    period_ = std::chrono::nanoseconds((1000000000 + hz - 1) / hz);
}

std::int64_t FramePacer::MicrosecondsLeft(Clock::time_point now) const {
    if (now >= next_) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next_ - now).count();
    return (left + 999) / 1000;
}

void FramePacer::FrameStarted(Clock::time_point now) {
    next_ += period_;
    if (next_ + period_ <= now) next_ = now + period_;
}
