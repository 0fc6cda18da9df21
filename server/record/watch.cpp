// Runs on the server's thread: a few comparisons a turn, and copies handed to the recorder and MQTT.
#include "server/record/watch.h"

#include <chrono>
#include <vector>

#include "simlink/panelvariables.h"
#include "server/mqtt/publisher.h"
#include "server/record/alertsjson.h"
#include "server/record/enginewatch.h"
#include "server/record/stationwatch.h"

namespace {

constexpr std::uint32_t kStepMs = 250;  // the judge's pace: exceedance times within a quarter second
constexpr int kStepsPerSample = 4;      // a sample each second

struct Watch {
    WatchSettings settings;
    bool started = false;
    std::uint32_t nextStep = 0;  // on a fixed grid, so the samples keep to the second
    bool stepped = false;
    EngineWatch own;
    Flown flown;  // kept for its string's capacity
    StationWatches stations;
    std::string alerts;  // last offered to MQTT
    std::vector<RecordItem> items;  // a step's, kept for its capacity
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

void OfferAlerts() {
    const std::vector<Exceedance> active = watch.own.Active();
    const std::string json = AlertsJson(active);
    if (json == watch.alerts) return;
    watch.alerts = json;
    bool warning[2] = {};
    bool lowFuel = false;
    for (const Exceedance& e : active) {
        if (e.quantity == Quantity::FuelEndurance) lowFuel = true;
        if (e.level == Level::Warning && (e.engine == 1 || e.engine == 2)) warning[e.engine - 1] = true;
    }
    OfferMqttAlerts(json, warning, lowFuel);
}

// Hands a step's items to the recorder when recording.
void OfferItems(bool record) {
    if (record)
        for (const RecordItem& item : watch.items) OfferRecord(item);
    watch.items.clear();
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

void WatchSample(const FlightSample& sample, double fuelOnBoardKg, const char* source, bool present,
                 const std::string& aircraft, const EngineLimits& limits) {
    watch.flown.aircraft = aircraft;
    watch.flown.limits = limits;
    watch.flown.reserveMinutes = watch.settings.reserveMinutes;
    watch.own.Step(SteadySeconds(), WallSeconds(), ReadingOf(sample, fuelOnBoardKg), source, present, watch.items,
                   watch.flown);
    OfferItems(watch.settings.record && !watch.settings.stations);
    if (watch.settings.alerts) OfferAlerts();
}

void WatchStations(const MqttStations& now) {
    if (!watch.settings.record || !watch.settings.stations) return;
    watch.stations.Step(SteadySeconds(), WallSeconds(), now, watch.items, watch.settings.stationLimits,
                        watch.settings.reserveMinutes);
    OfferItems(true);
}

std::vector<Exceedance> WatchAlerts() { return watch.own.Active(); }

void StopWatch() {
    watch.own.End(watch.items);
    OfferItems(watch.settings.record && !watch.settings.stations);
    watch.stations.End(watch.items);
    OfferItems(watch.settings.record);
    if (watch.settings.record) StopRecorder();
    watch = Watch{};
}
