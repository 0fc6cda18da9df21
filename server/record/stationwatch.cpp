#include "server/record/stationwatch.h"

#include <cstdio>

#include "base/printable.h"
#include "engine/aircraft.h"

namespace {

// The subscriber lists at most this many; a watch is never kept for more.
constexpr std::size_t kMostWatched = 500;
// A station gone from the list for this long has left: its flight ends at its last sample. Not at once,
// since the subscriber lists the broker's stations afresh on each connection.
constexpr double kGoneFromList = 5.0;
// Longer names are not recorded: each item and row carries the name.
constexpr std::size_t kLongestName = 128;
constexpr double kFullTold = 60.0;  // a full list is said at most once a minute
const char* const kNoSource = "mqtt";  // a station whose state names no source

}  // namespace

void StationWatches::Step(double steady, double wall, const MqttStations& now, std::vector<RecordItem>& out,
                          const std::function<EngineLimits(const std::string&)>& limitsOf, double reserveMinutes) {
    for (const MqttStation& s : now.stations) {
        if (s.name.size() > kLongestName) {
            if (!toldLong_)
                std::printf("record: stations with names longer than %zu bytes are not recorded (%s...)\n",
                            kLongestName, PrintableBytes(s.name.substr(0, 32)).c_str());
            toldLong_ = true;
            continue;
        }
        auto it = watches_.find(s.name);
        if (it == watches_.end()) {
            // Nothing begins without a live station: a listed one that is not live needs no watch.
            if (!s.live) continue;
            if (watches_.size() >= kMostWatched) {
                if (steady - toldFullAt_ >= kFullTold) {
                    std::printf("record: %zu stations watched: station %s is not recorded\n", kMostWatched,
                                PrintableBytes(s.name).c_str());
                    toldFullAt_ = steady;
                }
                continue;
            }
            it = watches_.emplace(s.name, Followed{EngineWatch(s.name), steady, true, {}, {}, {}, false}).first;
        }
        Followed& f = it->second;
        f.listedAt = steady;
        f.live = s.live;
        f.source = s.source.empty() ? kNoSource : s.source;
        if (!f.named || s.aircraft != f.said) {
            f.said = s.aircraft;
            f.flown.aircraft = AircraftTextOnce(s.aircraft);
            f.flown.limits = limitsOf ? limitsOf(f.flown.aircraft) : PrintedEngineLimits();
            f.flown.reserveMinutes = reserveMinutes;
            f.named = true;
        }
        // A station not live reads every engine stopped, as a source gone away does; one whose own source
        // does not answer (its built-in flight served for want of a simulator) is shown, never recorded.
        const MqttReading reading = s.live ? s.reading : MqttReading{};
        f.watch.Step(steady, wall, reading, f.source, s.live && s.reading.present, out, f.flown);
    }
    for (auto it = watches_.begin(); it != watches_.end();) {
        Followed& f = it->second;
        if (f.listedAt != steady) {
            f.live = false;
            f.watch.Step(steady, wall, MqttReading{}, f.source, false, out, f.flown);
            if (steady - f.listedAt >= kGoneFromList) f.watch.End(out);
        }
        // A station neither live nor in a flight keeps nothing here.
        if (!f.live && !f.watch.InFlight()) {
            it = watches_.erase(it);
            continue;
        }
        ++it;
    }
}

void StationWatches::End(std::vector<RecordItem>& out) {
    for (auto& [name, f] : watches_) f.watch.End(out);
    watches_.clear();
}
