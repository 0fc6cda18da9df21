// Pushes each new state of the station as it comes (at most once a display frame), and the same values
// again every 250 ms while it stays live, so the page's fuel counting and freshness work as they do
// with local values; otherwise a message that says why not, and the page shows no values as live.
#include "server/web/mqttfeed.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/printable.h"
#include "base/jsontext.h"

#include "server/mqtt/subscriber.h"
#include "server/record/alertsjson.h"
#include "server/web/panelmessage.h"
#include "server/web/trend.h"
#include "server/web/webfiles.h"
#include "server/web/webroutes.h"
#include "server/web/webserver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDisplayFrame = std::chrono::duration<double, std::milli>(kWebDisplayFrameMs);
constexpr auto kKeepAlive = std::chrono::milliseconds(kWebKeepAliveMs);
constexpr auto kStatusEvery = std::chrono::milliseconds(500);  // for the page's note while not live
// Refused alerts are named at most this often, however many a stranger publishes.
constexpr auto kRefusalEvery = std::chrono::minutes(1);

// The followed station's alerts, read again only when the retained payload changes, and the limits for
// the aircraft it names, looked up again only when that changes.
struct Alerts {
    std::string text;
    std::vector<Exceedance> active;
    std::chrono::steady_clock::time_point refusedAt;
    bool toldRefused = false;
    std::function<EngineLimits(const std::string&)> limitsOf;
    bool looked = false;
    std::string aircraft;
    EngineLimits limits = PrintedEngineLimits();
};

struct Feed {
    std::string station;
    Alerts alerts;  // the feed's thread only
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool arrived = false;  // the subscriber took a message since the feed last looked
};

Feed* feed = nullptr;

using Json = nlohmann::json;

double WebMs(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

// What the page says while the station is not live: why.
const char* StatusOf(const MqttStations& now, const MqttStation* station) {
    if (!now.connected) return "broker away";
    if (!station || !station->online) return "offline";
    return "no values";
}

// The station's active exceedances; a payload that is refused counts as none, and is named.
const std::vector<Exceedance>& ActiveAlerts(const std::string& name, Alerts& alerts) {
    std::string text = MqttFollowedAlerts();
    if (text == alerts.text) return alerts.active;
    alerts.text = std::move(text);
    std::string why;
    if (alerts.text == "?") why = "larger than 4096 bytes";
    if (!why.empty() || !ParseAlertsJson(alerts.text, alerts.active, why)) {
        alerts.active.clear();
        const auto now = std::chrono::steady_clock::now();
        if (!alerts.toldRefused || now - alerts.refusedAt >= kRefusalEvery)
            std::printf("web from mqtt: station %s: alerts refused (%s); further ones are not named for a minute\n",
                        PrintableBytes(name).c_str(), why.c_str());
        alerts.toldRefused = true;
        alerts.refusedAt = now;
    }
    return alerts.active;
}

// The page's message for the station; status is why it carries no live values, empty when it does,
// and readAt then when its state came. A live station's values also go to the trend, a point a second.
std::string PageMessage(const std::string& name, Alerts& alerts, std::string& status, Clock::time_point& readAt) {
    const MqttStations now = MqttStationsNow();
    const MqttStation* station = nullptr;
    for (const MqttStation& s : now.stations)
        if (s.name == name) station = &s;
    Json out;
    status.clear();
    if (station && station->live) {
        const MqttReading& r = station->reading;
        PanelEngine engines[2];
        for (int e = 0; e < 2; ++e)
            engines[e] = {r.running[e], r.fuelFlow[e], r.oilPressure[e], r.oilTemperature[e], r.temperature[e]};
        readAt = station->readAt;
        const double at = WebMs(station->readAt);
        out = PanelMessageOf(at, r.paused, false, engines);
        // The simulator's own arcs do not come over the broker: a station is shown against a profile for the
        // aircraft it names, else the printed bands, as it is recorded.
        if (!alerts.looked || station->aircraft != alerts.aircraft) {
            alerts.aircraft = station->aircraft;
            alerts.limits = alerts.limitsOf ? alerts.limitsOf(station->aircraft) : PrintedEngineLimits();
            alerts.looked = true;
        }
        AddPageAlerts(out, ActiveAlerts(name, alerts), alerts.limits);
        AddPageAircraft(out, station->aircraft, alerts.limits);
        AddPageFuel(out, r.fuelOnBoard, TotalFuelFlow(r));
        if (TrendDue(at)) TrendAdd(at, engines);
    } else {
        status = StatusOf(now, station);
        out = {{"t", WebClockMs()}, {"status", status}};
    }
    out["station"] = name;
    return PanelMessageText(out);
}

// A live station's alerts for its annunciator on /stations, as the page's message names them but without
// the limits (each station may fly another aircraft): {"engine":2,"quantity":"oil_pressure_psi",
// "level":"warning","extreme":10}. A payload that is refused shows none; the followed station's refusal is
// named by its feed.
Json StationAlerts(const std::string& payload) {
    std::vector<Exceedance> active;
    std::string why;
    Json out = Json::array();
    if (payload == "?" || !ParseAlertsJson(payload, active, why)) return out;
    for (const Exceedance& e : active)
        out.push_back({{"engine", e.engine}, {"quantity", QuantityName(e.quantity)}, {"level", LevelName(e.level)},
                       {"extreme", e.extreme}});
    return out;
}

// Every station for /stations: name, status, the aircraft its last state named (when it named one) and,
// when live, the values in dial units and its active exceedances ("alerts", see StationAlerts). A name is
// any topic level a broker passes; bytes that are not UTF-8 come out as U+FFFD, so the list always parses.
std::string StationsJson() {
    const MqttStations now = MqttStationsNow();
    Json stations = Json::array();
    for (const MqttStation& s : now.stations) {
        Json station = {{"name", s.name}, {"status", s.live ? "live" : StatusOf(now, &s)}};
        if (!s.aircraft.empty()) station["aircraft"] = s.aircraft;
        if (s.live) {
            station["paused"] = s.reading.paused;
            Json& engines = station["engines"] = Json::array();
            for (int e = 0; e < 2; ++e)
                engines.push_back({{"fuelFlow", s.reading.fuelFlow[e]},
                                   {"oilPressure", s.reading.oilPressure[e]},
                                   {"oilTemperature", s.reading.oilTemperature[e]},
                                   {"running", s.reading.running[e]}});
            station["alerts"] = StationAlerts(s.alerts);
        }
        stations.push_back(std::move(station));
    }
    const Json out = {{"connected", now.connected}, {"stations", std::move(stations)}};
    return JsonText(out);
}

// The start of the display frame after the one `at` falls in.
Clock::time_point NextDisplayFrame(Clock::time_point at) {
    const double frame = std::floor(at.time_since_epoch() / kDisplayFrame);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>((frame + 1) * kDisplayFrame));
}

// Strangers' messages, however many, leave the feed asleep.
void Wake(const std::string& station) {
    if (!feed || station != feed->station) return;
    {
        std::lock_guard<std::mutex> lock(feed->mutex);
        feed->arrived = true;
    }
    feed->wake.notify_all();
}

// Wakes when the subscriber takes a message of the station and pushes a new state at once, looking at
// most once a display frame however fast they come; otherwise the keep-alive while live, and a status
// now and then while not.
void Run(Feed& f) {
    std::unique_lock<std::mutex> lock(f.mutex);
    std::string lastStatus;
    Clock::time_point lastReadAt{}, pushedAt{}, statusAt = Clock::now() - kStatusEvery;
    while (!f.stopping) {
        f.arrived = false;
        lock.unlock();
        std::string status;
        Clock::time_point readAt{};
        std::string message = PageMessage(f.station, f.alerts, status, readAt);
        const bool live = status.empty();
        const auto now = Clock::now();
        Clock::time_point next;
        if (live) {
            if (readAt != lastReadAt || now - pushedAt >= kKeepAlive) {
                PublishWebMessage(std::move(message));
                lastReadAt = readAt;
                pushedAt = now;
            }
            next = pushedAt + kKeepAlive;
        } else {
            // A status repeats only now and then: it changes nothing the page shows until it changes.
            if (status != lastStatus || now - statusAt >= kStatusEvery) {
                PublishWebMessage(std::move(message));
                statusAt = now;
            }
            lastReadAt = {};
            next = statusAt + kStatusEvery;
        }
        lastStatus = status;
        lock.lock();
        f.wake.wait_until(lock, NextDisplayFrame(now), [&] { return f.stopping; });
        f.wake.wait_until(lock, next, [&] { return f.stopping || f.arrived; });
    }
}

}  // namespace

bool StartWebFromMqtt(const MqttAddress& broker, const std::string& station,
                      std::function<EngineLimits(const std::string&)> limitsOf, std::string& error) {
    FollowMqttAlerts(station);
    // The feed is there before the subscriber's thread can wake it, and stays until that thread is gone.
    feed = new Feed;
    feed->station = station;
    feed->alerts.limitsOf = std::move(limitsOf);
    OnMqttMessage(Wake);
    if (!StartMqttSubscriber(broker, error)) {
        delete feed;
        feed = nullptr;
        return false;
    }
    const WebFile* page = PackedWebFile("stations.html");
    ServeWebPage("/stations", "text/html; charset=utf-8", [page] {
        return page ? std::string(reinterpret_cast<const char*>(page->data), page->size) : std::string();
    });
    ServeWebPage("/stations.json", "application/json", StationsJson);
    feed->thread = std::thread(Run, std::ref(*feed));
    return true;
}

void StopWebFromMqtt() {
    if (!feed) return;
    {
        std::lock_guard<std::mutex> lock(feed->mutex);
        feed->stopping = true;
    }
    feed->wake.notify_all();
    feed->thread.join();
    StopMqttSubscriber();  // its last wakes still find the feed
    delete feed;
    feed = nullptr;
}
