// Runs on the server's thread: a few comparisons a turn, and copies handed to the recorder and MQTT.
#include "tools/record/watch.h"

#include <chrono>
#include <cmath>

#include "simlink/panelvariables.h"
#include "tools/mqtt/publisher.h"
#include "tools/record/alertsjson.h"
#include "tools/record/exceedance.h"
#include "tools/record/flightrules.h"

namespace {

constexpr std::uint32_t kStepMs = 250;  // the judge's pace: exceedance times within a quarter second
constexpr int kStepsPerSample = 4;      // a sample each second

struct Watch {
    WatchSettings settings;
    bool started = false;
    std::uint32_t nextStep = 0;  // on a fixed grid, so the samples keep to the second
    bool stepped = false;
    double lastT = 0.0;  // the last step's time on the steady clock
    bool timed = false;  // lastT is set
    ExceedanceJudge judge;
    FlightRules rules;
    std::string alerts;  // last offered to MQTT
    double fuelUsedKg[2] = {};
    int stepsToSample = 0;
    long long lastSampleMs = 0;
    double sampledFuelKg[2] = {};  // at the last sample, where a flight's end is put
};

Watch watch;

double WallSeconds() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

// The judge and the flight rules count on a clock that is never set back; what is stored is wall time.
double SteadySeconds() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

// An exceedance's times on the wall clock, toWall being the wall clock's lead on the steady one.
Exceedance OnWall(Exceedance e, double toWall) {
    e.start += toWall;
    if (e.end >= 0.0) e.end += toWall;
    return e;
}

void Offer(RecordItem::Kind kind, double t, const std::string& source = std::string()) {
    if (!watch.settings.record) return;
    RecordItem item{};
    item.kind = kind;
    item.ms = RecordMs(t);
    item.source = source;
    item.fuelUsedKg[0] = watch.sampledFuelKg[0];
    item.fuelUsedKg[1] = watch.sampledFuelKg[1];
    OfferRecord(item);
}

void OfferAlerts(double toWall) {
    std::vector<Exceedance> active = watch.judge.Active();
    for (Exceedance& e : active) e = OnWall(e, toWall);
    const std::string json = AlertsJson(active);
    if (json == watch.alerts) return;
    watch.alerts = json;
    bool warning[2] = {};
    for (const Exceedance& e : active)
        if (e.level == Level::Warning) warning[e.engine - 1] = true;
    OfferMqttAlerts(json, warning);
}

}  // namespace

bool StartWatch(const WatchSettings& settings, std::string& error) {
    watch.settings = settings;
    if (settings.record && !StartRecorder(settings.recording, error)) return false;
    watch.started = settings.record || settings.alerts || settings.page;
    return true;
}

bool WatchDue(std::uint32_t now) {
    if (!watch.started) return false;
    const std::int32_t late = static_cast<std::int32_t>(now - watch.nextStep);
    if (watch.stepped && late < 0) return false;
    // A turn held up for long starts the grid afresh rather than catching up step by step.
    watch.nextStep = !watch.stepped || late >= static_cast<std::int32_t>(kStepsPerSample * kStepMs) ? now + kStepMs
                                                                                                  : watch.nextStep + kStepMs;
    watch.stepped = true;
    return true;
}

void WatchSample(const FlightSample& sample, const char* source, bool present) {
    const double t = SteadySeconds();
    const double wall = WallSeconds();
    const double toWall = wall - t;
    const double dt = watch.timed ? std::max(0.0, t - watch.lastT) : 0.0;
    watch.lastT = t;
    watch.timed = true;
    const MqttReading reading = ReadingOf(sample);
    const FlightChange change = watch.rules.Step(t, reading.running[0] || reading.running[1], present);
    if (change == FlightChange::Begins) {
        watch.fuelUsedKg[0] = watch.fuelUsedKg[1] = watch.sampledFuelKg[0] = watch.sampledFuelKg[1] = 0.0;
        watch.stepsToSample = 0;
        watch.lastSampleMs = RecordMs(wall);
        Offer(RecordItem::Kind::Begin, wall, source);
    }
    const bool flying = watch.rules.InFlight();
    // A paused simulator burns nothing, whatever its flow gauges hold.
    if (flying && present && !reading.paused && change != FlightChange::Begins)
        for (int e = 0; e < 2; ++e) watch.fuelUsedKg[e] += reading.fuelFlow[e] * dt / 3600.0;
    for (const JudgeEvent& event : watch.judge.Step(t, reading)) {
        if (!flying) continue;
        RecordItem item{};
        item.kind = event.started ? RecordItem::Kind::ExceedanceStarts : RecordItem::Kind::ExceedanceEnds;
        item.ms = RecordMs(wall);
        item.exceedance = OnWall(event.exceedance, toWall);
        if (watch.settings.record) OfferRecord(item);
    }
    if (watch.settings.alerts) OfferAlerts(toWall);
    const bool sampleDue = flying && --watch.stepsToSample <= 0;
    if (sampleDue) watch.stepsToSample = kStepsPerSample;
    if (sampleDue && present && watch.settings.record) {
        RecordItem item{};
        item.kind = RecordItem::Kind::Sample;
        item.ms = RecordMs(wall);
        item.source = source;
        item.reading = reading;
        item.fuelUsedKg[0] = watch.fuelUsedKg[0];
        item.fuelUsedKg[1] = watch.fuelUsedKg[1];
        OfferRecord(item);
        watch.lastSampleMs = item.ms;
        watch.sampledFuelKg[0] = watch.fuelUsedKg[0];
        watch.sampledFuelKg[1] = watch.fuelUsedKg[1];
    }
    if (change == FlightChange::Ends) Offer(RecordItem::Kind::End, watch.lastSampleMs / 1000.0);
}

std::vector<Exceedance> WatchAlerts() { return watch.judge.Active(); }

void StopWatch() {
    if (watch.settings.record && watch.rules.InFlight()) Offer(RecordItem::Kind::End, watch.lastSampleMs / 1000.0);
    if (watch.settings.record) StopRecorder();
    watch = Watch{};
}
