// A few comparisons a step, and items copied out for the recorder.
#include "server/record/enginewatch.h"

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
    e.start = std::max(e.start, now_.flightStart);
    if (e.end >= 0.0) e.end = std::max(e.end, now_.flightStart);
    return OnWall(e, now_.toWall);
}

void EngineWatch::Step(double t, double wall, const MqttReading& reading, const std::string& source, bool present,
                       std::vector<RecordItem>& out, const Flown& flown) {
    const Input in{t, wall, reading, present};
    if (source != now_.source) {
        End(out);
        now_.judge = ExceedanceJudge{flown.limits, flown.reserveMinutes};
        now_.source = source;
    } else if (flown != now_.flown && settling_) {
        // Named or given its limits a moment late: the flight is this aircraft's from its start.
        now_ = atBegin_;
        now_.judge = ExceedanceJudge{flown.limits, flown.reserveMinutes};
        now_.flown = flown;
        held_.clear();
        for (const Input& earlier : since_) Advance(earlier, held_);
    } else if (flown != now_.flown) {
        End(out);
        now_.judge = ExceedanceJudge{flown.limits, flown.reserveMinutes};
    }
    now_.flown = flown;
    if (settling_) {
        Advance(in, held_);
        since_.push_back(in);
    } else if (InFlight()) {
        Advance(in, out);
    } else {
        atBegin_ = now_;
        const std::size_t before = out.size();
        Advance(in, out);
        if (InFlight()) {
            // A flight began: what it said is held, and its steps kept to be stepped again.
            settling_ = true;
            held_.assign(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
            out.resize(before);
            since_.assign(1, in);
        }
    }
    if (settling_ && (!InFlight() || t - now_.flightStart >= kSettleSeconds)) Release(out);
}

void EngineWatch::Release(std::vector<RecordItem>& out) {
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
    since_.clear();
    settling_ = false;
}

void EngineWatch::Advance(const Input& in, std::vector<RecordItem>& out) {
    State& s = now_;
    const double t = in.steady;
    const double dt = s.timed ? std::max(0.0, t - s.lastT) : 0.0;
    s.lastT = t;
    s.timed = true;
    const MqttReading& reading = in.reading;
    const FlightChange change = s.rules.Step(t, reading.running[0] || reading.running[1], in.present);
    if (change == FlightChange::Begins) {
        s.fuelUsedKg[0] = s.fuelUsedKg[1] = s.sampledFuelKg[0] = s.sampledFuelKg[1] = 0.0;
        s.stepsToSample = 0;
        s.flightStart = t;
        s.toWall = in.wall - t;
        s.lastSampleMs = Stamp(t);
        RecordItem item = Item(RecordItem::Kind::Begin, s.lastSampleMs);
        item.source = s.source;
        item.aircraft = s.flown.aircraft;
        item.limits = s.flown.limits;
        out.push_back(std::move(item));
        // Those counting already, which the judge will not say again.
        for (const Exceedance& e : s.judge.Active()) {
            RecordItem carried = Item(RecordItem::Kind::ExceedanceStarts, s.lastSampleMs);
            carried.exceedance = Kept(e);
            out.push_back(std::move(carried));
        }
    }
    const bool flying = s.rules.InFlight();
    if (!flying) s.toWall = in.wall - t;
    // A paused simulator burns nothing, whatever its flow gauges hold.
    if (flying && in.present && !reading.paused && change != FlightChange::Begins)
        for (int e = 0; e < 2; ++e) s.fuelUsedKg[e] += reading.fuelFlow[e] * dt / 3600.0;
    for (const JudgeEvent& event : s.judge.Step(t, reading)) {
        if (!flying) continue;
        RecordItem item =
            Item(event.started ? RecordItem::Kind::ExceedanceStarts : RecordItem::Kind::ExceedanceEnds, Stamp(t));
        item.exceedance = Kept(event.exceedance);
        out.push_back(std::move(item));
    }
    const bool sampleDue = flying && --s.stepsToSample <= 0;
    if (sampleDue) s.stepsToSample = kStepsPerSample;
    if (sampleDue && in.present) {
        RecordItem item = Item(RecordItem::Kind::Sample, Stamp(t));
        item.source = s.source;
        item.reading = reading;
        item.fuelUsedKg[0] = s.fuelUsedKg[0];
        item.fuelUsedKg[1] = s.fuelUsedKg[1];
        for (const Exceedance& e : s.judge.Active()) item.lasting.push_back(Kept(e));
        s.lastSampleMs = item.ms;
        s.sampledFuelKg[0] = s.fuelUsedKg[0];
        s.sampledFuelKg[1] = s.fuelUsedKg[1];
        out.push_back(std::move(item));
    }
    if (change == FlightChange::Ends) EndItem(out);
}

void EngineWatch::EndItem(std::vector<RecordItem>& out) {
    RecordItem item = Item(RecordItem::Kind::End, now_.lastSampleMs);
    item.fuelUsedKg[0] = now_.sampledFuelKg[0];
    item.fuelUsedKg[1] = now_.sampledFuelKg[1];
    out.push_back(std::move(item));
}

void EngineWatch::End(std::vector<RecordItem>& out) {
    if (settling_) Release(out);
    if (!InFlight()) return;
    now_.rules = FlightRules{};
    EndItem(out);
}

std::vector<Exceedance> EngineWatch::Active() const {
    std::vector<Exceedance> active = now_.judge.Active();
    for (Exceedance& e : active) e = OnWall(e, now_.toWall);
    return active;
}
