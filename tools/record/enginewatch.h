// One station's engine watch: the exceedance judge, the flight rules, the fuel burnt, and what of it the
// recorder is told. Pure code, one object a station, so the server's own values and every station it
// follows on a broker are watched alike; it keeps a fixed amount whatever a station sends.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/mqtt/mqttpayload.h"
#include "tools/record/exceedance.h"
#include "tools/record/flightrules.h"
#include "tools/record/recorder.h"

class EngineWatch {
public:
    EngineWatch() = default;  // this server's own: the recorder's station
    // station names the flights' station in the items.
    explicit EngineWatch(std::string station) : station_(std::move(station)) {}

    // One step, a quarter second after the last: steady is the steady clock's seconds (what the judge, the
    // flight rules and the times within a flight count on), wall the wall clock's, read only as a flight
    // begins: each time a flight stores is its start on the wall clock plus the steady time since, so a
    // clock set back or forward during a flight moves nothing in it. present: the source answers. A
    // change of source ends a flight and starts the judge afresh, another aircraft's values being no
    // continuation of the last one's. What the recorder is to be told is appended to out; a sample is
    // due every fourth step of a flight.
    void Step(double steady, double wall, const MqttReading& reading, const std::string& source, bool present,
              std::vector<RecordItem>& out);
    // Ends a flight under way at its last sample.
    void End(std::vector<RecordItem>& out);
    bool InFlight() const { return rules_.InFlight(); }
    // The exceedances counting now, their times on the wall clock (a flight's own, during one).
    std::vector<Exceedance> Active() const;

private:
    RecordItem Item(RecordItem::Kind kind, long long ms) const;
    // A steady time as the milliseconds stored.
    long long Stamp(double steady) const { return RecordMs(steady + toWall_); }
    // An exceedance as the flight keeps it: on its wall clock, and none of it before the flight began.
    Exceedance Kept(Exceedance e) const;

    std::string station_;
    ExceedanceJudge judge_;
    FlightRules rules_;
    std::string source_;  // the last step's
    double lastT_ = 0.0;  // the last step's steady time
    bool timed_ = false;  // lastT_ is set
    double toWall_ = 0.0;  // the wall clock's lead on the steady one: a flight's, fixed as it begins
    double flightStart_ = 0.0;  // on the steady clock
    double fuelUsedKg_[2] = {};
    int stepsToSample_ = 0;
    long long lastSampleMs_ = 0;
    double sampledFuelKg_[2] = {};  // at the last sample, where a flight's end is put
};
