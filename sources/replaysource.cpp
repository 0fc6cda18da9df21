// A recorded flight moved on with the clock and written at its offsets through the bridges' encoding.
#include "sources/replaysource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "platform/clock.h"
#include "simlink/aircraftoffsets.h"
#include "sources/notices.h"
#include "sources/simvalues.h"
#include "sources/flightmodel.h"

namespace {

// The aircraft a recorded label names. The label is the type designator where the source gave one, else
// the title: one word that fits the ATC model's field is taken for a type designator, anything else for a
// title, so the label reads back as recorded either way.
AircraftName RecordedAircraft(const std::string& label) {
    AircraftName name;
    if (label.size() < kAircraftModel.size && label.find(' ') == std::string::npos)
        name.model = label;
    else
        name.title = label;
    return name;
}

bool Slopes(const ReplaySample& a, const ReplaySample& b) { return b.ms - a.ms <= kMostInterpolatedGapMs; }

// Kilograms engine e burns in the first elapsedMs after sample a, b being the next sample.
double BurntKg(const ReplaySample& a, const ReplaySample& b, int e, double elapsedMs) {
    if (a.paused) return 0.0;
    const double from = std::max(0.0, a.fuelFlowKgph[e]);
    const double to = Slopes(a, b) ? std::max(0.0, b.fuelFlowKgph[e]) : from;
    const double span = static_cast<double>(b.ms - a.ms);
    return (from + (to - from) * elapsedMs / (2.0 * span)) * elapsedMs / 3600000.0;
}

class ReplaySource : public OffsetSource {
public:
    ReplaySource(std::vector<ReplaySample> samples, double startAtSeconds, double timeScale)
        : samples_(std::move(samples)), timeScale_(timeScale), last_(plat::TickCount()),
          positionMs_(startAtSeconds * 1000.0), notices_("replay") {
        if (samples_.empty()) samples_.emplace_back();  // nothing recorded reads as engines off
        FlightModel model;
        FlightModelReset(model);
        for (int e = 0; e < 2; ++e) capacityGal_[e] = model.capacityGal[e];
        burntAt_.assign(samples_.size(), {0.0, 0.0});
        for (std::size_t i = 1; i < samples_.size(); ++i) {
            const double spanMs = static_cast<double>(samples_[i].ms - samples_[i - 1].ms);
            for (int e = 0; e < 2; ++e) burntAt_[i][e] = burntAt_[i - 1][e] + BurntKg(samples_[i - 1], samples_[i], e, spanMs);
        }
        Place();
    }

    void Poll(std::uint32_t now) override {
        const std::uint32_t elapsed = now - last_;
        if (elapsed == 0) return;
        last_ = now;
        if (timeScale_ > 0.0 && !ended_) {
            positionMs_ += elapsed * timeScale_;
            Place();
            ++updates_;
        }
        // Said from a poll, so it follows the line that says what the server serves.
        if (index_ + 1 == samples_.size() && !ended_) {
            ended_ = true;
            char line[96];
            std::snprintf(line, sizeof line, "the recording ends at %.1f s; its last sample is held",
                          LengthMs() / 1000.0);
            notices_.Say(line);
        }
    }

    void WriteOffsets(std::uint8_t* space) const override {
        WriteSimValues(values_, space);
        WriteAircraftOffsets(RecordedAircraft(samples_[index_].aircraft), space);
    }

    std::string Describe() const override {
        char head[64];
        std::snprintf(head, sizeof head, "replay %.1f of %.1f s | ", std::min(positionMs_, LengthMs()) / 1000.0,
                      LengthMs() / 1000.0);
        return head + DescribeSimValues(values_);
    }

    std::uint64_t Updates() const override { return updates_; }

    std::optional<double> FuelOnBoardKg() const override {
        if (std::isnan(values_.fuelOnBoardKg)) return std::nullopt;
        return values_.fuelOnBoardKg;
    }

private:
    double LengthMs() const { return static_cast<double>(samples_.back().ms - samples_.front().ms); }

    // The values at the present position: sample index_ and the share of the way to the next.
    void Place() {
        const double at = static_cast<double>(samples_.front().ms) + positionMs_;
        while (index_ + 1 < samples_.size() && static_cast<double>(samples_[index_ + 1].ms) <= at) ++index_;
        const ReplaySample& a = samples_[index_];
        const bool last = index_ + 1 == samples_.size();
        const ReplaySample& b = last ? a : samples_[index_ + 1];
        const double elapsedMs = last ? 0.0 : at - static_cast<double>(a.ms);
        const double share = last || !Slopes(a, b) ? 0.0 : elapsedMs / static_cast<double>(b.ms - a.ms);
        auto along = [share](double from, double to) { return from + (to - from) * share; };
        for (int e = 0; e < 2; ++e) {
            values_.fuelFlowPph[e] = PoundsPerHourFromKgPerSecond(along(a.fuelFlowKgph[e], b.fuelFlowKgph[e]) / 3600.0);
            values_.oilPressurePsi[e] = along(a.oilPressurePsi[e], b.oilPressurePsi[e]);
            values_.oilTemperatureC[e] = along(a.oilTemperatureC[e], b.oilTemperatureC[e]);
            values_.running[e] = a.running[e] ? 1.0 : 0.0;
            const double burnt = burntAt_[index_][e] + (last ? 0.0 : BurntKg(a, b, e, elapsedMs));
            values_.tankCapacityGal[e] = capacityGal_[e];
            values_.tankLevel[e] =
                capacityGal_[e] > 0.0 ? std::max(0.0, 1.0 - GallonsFromKg(burnt) / capacityGal_[e]) : 0.0;
        }
        values_.paused = a.paused ? 1.0 : 0.0;
        // The recorded fuel on board, moving as the flows do; none where the sample at hand has none.
        const bool both = !std::isnan(a.fuelOnBoardKg) && !std::isnan(b.fuelOnBoardKg);
        values_.fuelOnBoardKg = both ? along(a.fuelOnBoardKg, b.fuelOnBoardKg) : a.fuelOnBoardKg;
    }

    std::vector<ReplaySample> samples_;
    std::vector<std::array<double, 2>> burntAt_;  // kilograms burnt from the first sample to each
    double capacityGal_[2] = {};
    const double timeScale_;
    std::uint32_t last_;
    double positionMs_;  // recorded time since the first sample
    std::size_t index_ = 0;
    bool ended_ = false;  // the last sample reached and said
    SimValues values_;
    std::uint64_t updates_ = 0;
    Notices notices_;
};

}  // namespace

std::unique_ptr<OffsetSource> OpenReplaySource(std::vector<ReplaySample> samples, double startAtSeconds,
                                               double timeScale) {
    return std::make_unique<ReplaySource>(std::move(samples), startAtSeconds, timeScale);
}
