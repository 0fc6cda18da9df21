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
    // A display's rate is named in whole hertz, often below the real one (Windows says 59 for 59.94).
    // A grid slower than a display whose swap does wait would drift against it and miss a refresh
    // every second or so; 3 % faster than the named rate keeps the grid ahead of the real one, so a
    // waiting swap sets the pace, and a swap that does not wait still gives at most 3 % over.
    period_ = std::chrono::nanoseconds(kPeriodPercent * 10000000 / hz);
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
