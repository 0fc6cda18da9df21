// A recorded flight played back as a value source, at the speed asked for.
#pragma once

#include <memory>
#include <vector>

#include "sources/offsetsource.h"
#include "sources/replayfile.h"

// Samples further apart than this had the source away in between while recording: the earlier sample
// is held across the gap rather than drawn as a slope nobody flew.
constexpr long long kMostInterpolatedGapMs = 3000;

// Plays samples (at least one, times rising, as ReadReplayFile gives them) from startAtSeconds after
// the first, time running timeScale fold (0 holds it there), from the moment it is opened. Numbers
// move linearly from one sample to the next, as the needles moved between the recorded seconds; the
// running and paused flags change at the sample that has them. At the end the last sample is held,
// said once in a line. The tanks are the built-in aircraft's, full at the first sample, less the fuel
// the replayed flows burn (nothing while paused, as the recorder counts fuel used). The fuel on board is
// the recorded one, moving linearly between samples that both have it. The aircraft is the one the
// sample at hand names.
std::unique_ptr<OffsetSource> OpenReplaySource(std::vector<ReplaySample> samples, double startAtSeconds,
                                               double timeScale);
