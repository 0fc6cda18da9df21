// The stations a server follows on a broker, each with an engine watch of its own and recorded under its
// name. A broker may hold strangers: a watch is kept only for a station that is live or in a flight,
// at most as many as the subscriber lists, and one gone from the list ends its flight.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/mqtt/subscriber.h"
#include "server/record/enginewatch.h"

class StationWatches {
public:
    // One step (a quarter second after the last) for every station in now, the subscriber's list, and
    // for those watched that left it; times as for EngineWatch::Step. limitsOf gives the limits for the
    // aircraft a station's state names, asked when it names another; unset: the printed bands.
    void Step(double steady, double wall, const MqttStations& now, std::vector<RecordItem>& out,
              const std::function<EngineLimits(const std::string&)>& limitsOf = {},
              double reserveMinutes = fuel::kDefaultReserveMinutes);
    // Ends every flight under way at its last sample.
    void End(std::vector<RecordItem>& out);
    std::size_t Watched() const { return watches_.size(); }

private:
    struct Followed {
        EngineWatch watch;
        double listedAt;  // the last step it was in the list
        bool live;
        std::string source;  // the last one listed: one gone from the list keeps it, so its flight goes on
        Flown flown;         // likewise its aircraft and the limits for it
        std::string said;    // the aircraft as its state gave it, flown's until it says another
        bool named = false;  // flown has been settled once
    };
    std::map<std::string, Followed> watches_;
    bool toldLong_ = false;  // a name too long to record was said
    double toldFullAt_ = -1e9;
};
