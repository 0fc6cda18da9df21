// A few comparisons a step, and items copied out for the recorder.
#include "tools/record/enginewatch.h"

#include <algorithm>

namespace {

constexpr int kStepsPerSample = 4;  // a step each quarter second, a sample each second

// An exceedance's times on the wall clock, toWall being the wall clock's lead on the steady one.
Exceedance OnWall(Exceedance e, double toWall) {
    e.start += toWall;
    if (e.end >= 0.0) e.end += toWall;
    return e;
}

}  // namespace

RecordItem EngineWatch::Item(RecordItem::Kind kind, long long ms) const {
    RecordItem item{};
    item.kind = kind;
    item.ms = ms;
    item.station = station_;
    return item;
}

// One that began before the flight, or came back within just before it, is kept from the flight's start:
// the flight's page draws it within the flight.
Exceedance EngineWatch::Kept(Exceedance e) const {
    e.start = std::max(e.start, flightStart_);
    if (e.end >= 0.0) e.end = std::max(e.end, flightStart_);
    return OnWall(e, toWall_);
}

void EngineWatch::Step(double t, double wall, const MqttReading& reading, const std::string& source, bool present,
                       std::vector<RecordItem>& out) {
    const double dt = timed_ ? std::max(0.0, t - lastT_) : 0.0;
    lastT_ = t;
    timed_ = true;
    if (source != source_) {
        if (!source_.empty()) {
            End(out);
            judge_ = ExceedanceJudge{};
        }
        source_ = source;
    }
    const FlightChange change = rules_.Step(t, reading.running[0] || reading.running[1], present);
    if (change == FlightChange::Begins) {
        fuelUsedKg_[0] = fuelUsedKg_[1] = sampledFuelKg_[0] = sampledFuelKg_[1] = 0.0;
        stepsToSample_ = 0;
        flightStart_ = t;
        toWall_ = wall - t;
        lastSampleMs_ = Stamp(t);
        RecordItem item = Item(RecordItem::Kind::Begin, lastSampleMs_);
        item.source = source;
        out.push_back(std::move(item));
        // Those counting already, which the judge will not say again.
        for (const Exceedance& e : judge_.Active()) {
            RecordItem carried = Item(RecordItem::Kind::ExceedanceStarts, lastSampleMs_);
            carried.exceedance = Kept(e);
            out.push_back(std::move(carried));
        }
    }
    const bool flying = rules_.InFlight();
    if (!flying) toWall_ = wall - t;
    // A paused simulator burns nothing, whatever its flow gauges hold.
    if (flying && present && !reading.paused && change != FlightChange::Begins)
        for (int e = 0; e < 2; ++e) fuelUsedKg_[e] += reading.fuelFlow[e] * dt / 3600.0;
    for (const JudgeEvent& event : judge_.Step(t, reading)) {
        if (!flying) continue;
        RecordItem item =
            Item(event.started ? RecordItem::Kind::ExceedanceStarts : RecordItem::Kind::ExceedanceEnds, Stamp(t));
        item.exceedance = Kept(event.exceedance);
        out.push_back(std::move(item));
    }
    const bool sampleDue = flying && --stepsToSample_ <= 0;
    if (sampleDue) stepsToSample_ = kStepsPerSample;
    if (sampleDue && present) {
        RecordItem item = Item(RecordItem::Kind::Sample, Stamp(t));
        item.source = source;
        item.reading = reading;
        item.fuelUsedKg[0] = fuelUsedKg_[0];
        item.fuelUsedKg[1] = fuelUsedKg_[1];
        lastSampleMs_ = item.ms;
        sampledFuelKg_[0] = fuelUsedKg_[0];
        sampledFuelKg_[1] = fuelUsedKg_[1];
        out.push_back(std::move(item));
    }
    if (change == FlightChange::Ends) {
        RecordItem item = Item(RecordItem::Kind::End, lastSampleMs_);
        item.fuelUsedKg[0] = sampledFuelKg_[0];
        item.fuelUsedKg[1] = sampledFuelKg_[1];
        out.push_back(std::move(item));
    }
}

void EngineWatch::End(std::vector<RecordItem>& out) {
    if (!rules_.InFlight()) return;
    rules_ = FlightRules{};
    RecordItem item = Item(RecordItem::Kind::End, lastSampleMs_);
    item.fuelUsedKg[0] = sampledFuelKg_[0];
    item.fuelUsedKg[1] = sampledFuelKg_[1];
    out.push_back(std::move(item));
}

std::vector<Exceedance> EngineWatch::Active() const {
    std::vector<Exceedance> active = judge_.Active();
    for (Exceedance& e : active) e = OnWall(e, toWall_);
    return active;
}
