// One station's engine watch: the exceedance judge, the flight rules, the fuel burnt, and what of it the
// recorder is told. Pure code, one object a station, so the server's own values and every station it
// follows on a broker are watched alike; it keeps a fixed amount whatever a station sends.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "server/mqtt/mqttpayload.h"
#include "engine/judge.h"
#include "server/record/flightrules.h"
#include "server/record/recorder.h"

// The aircraft flown as a flight names it, the limits it is judged by, and the fuel reserve (minutes).
struct Flown {
    std::string aircraft;  // AircraftLabel; "" when the source names none
    EngineLimits limits = PrintedEngineLimits();
    double reserveMinutes = fuel::kDefaultReserveMinutes;
    bool operator==(const Flown& o) const {
        return aircraft == o.aircraft && limits == o.limits && reserveMinutes == o.reserveMinutes;
    }
    bool operator!=(const Flown& o) const { return !(*this == o); }
};

class EngineWatch {
public:
    EngineWatch() = default;  // this server's own: the recorder's station
    // station names the flights' station in the items.
    explicit EngineWatch(std::string station) : station_(std::move(station)) {}

    // One step, a quarter second after the last: steady is the steady clock's seconds (what the judge, the
    // flight rules and the times within a flight count on), wall the wall clock's, read only as a flight
    // begins: each time a flight stores is its start on the wall clock plus the steady time since, so a
    // clock set back or forward during a flight moves nothing in it. present: the source answers. A
    // change of source or of the aircraft flown ends a flight and starts the judge afresh, another
    // aircraft's values being no continuation of the last one's. What the recorder is to be told is
    // appended to out; a sample is due every fourth step of a flight.
    // A flight's first kSettleSeconds are held back: an aircraft named, or limits read, a moment after its
    // values (a simulator sends its names and arcs slowly) are the flight's from its start, judged again
    // from there; a change later ends the flight and begins another.
    void Step(double steady, double wall, const MqttReading& reading, const std::string& source, bool present,
              std::vector<RecordItem>& out, const Flown& flown = Flown{});
    // Ends a flight under way at its last sample.
    void End(std::vector<RecordItem>& out);
    bool InFlight() const { return now_.rules.InFlight(); }
    // The exceedances counting now, their times on the wall clock (a flight's own, during one).
    std::vector<Exceedance> Active() const;

    static constexpr double kSettleSeconds = 5.0;

private:
    // Everything a step changes, so a flight's first seconds can be stepped again from its start.
    struct State {
        ExceedanceJudge judge;
        FlightRules rules;
        Flown flown;
        std::string source;   // the last step's
        double lastT = 0.0;   // the last step's steady time
        bool timed = false;   // lastT is set
        double toWall = 0.0;  // the wall clock's lead on the steady one: a flight's, fixed as it begins
        double flightStart = 0.0;  // on the steady clock
        double fuelUsedKg[2] = {};
        int stepsToSample = 0;
        long long lastSampleMs = 0;
        double sampledFuelKg[2] = {};  // at the last sample, where a flight's end is put
    };
    struct Input {
        double steady, wall;
        MqttReading reading;
        bool present;
    };

    // The step itself, on the source and aircraft already settled.
    void Advance(const Input& in, std::vector<RecordItem>& out);
    // The End of the flight under way, at its last sample.
    void EndItem(std::vector<RecordItem>& out);
    // Hands over what was held back.
    void Release(std::vector<RecordItem>& out);
    RecordItem Item(RecordItem::Kind kind, long long ms) const;
    // A steady time as the milliseconds stored.
    long long Stamp(double steady) const { return RecordMs(steady + now_.toWall); }
    // An exceedance as the flight keeps it: on its wall clock, and none of it before the flight began.
    Exceedance Kept(Exceedance e) const;

    std::string station_;
    State now_;
    bool settling_ = false;     // in a flight's first seconds: its items are held
    State atBegin_;             // as it was just before the flight began
    std::vector<Input> since_;  // the steps since
    std::vector<RecordItem> held_;
};
