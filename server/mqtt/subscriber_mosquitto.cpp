// The subscriber through libmosquitto: the library's thread keeps the connection (reconnecting with
// back-off) and files each station's messages; a thread of ours makes the first connection, which may
// wait on naming the host, so that neither ever holds up the server's turn.
#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/printable.h"
#include "server/mqtt/statejson.h"
#include "server/mqtt/subscriber.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kKeepAliveSeconds = 10;
constexpr unsigned kFirstRetrySeconds = 1, kLastRetrySeconds = 30;
// The publisher sends its state at least once a second: three seconds without one and it is not live.
constexpr auto kLiveFor = std::chrono::seconds(3);
// A broker full of strangers cannot grow this without end; when it is full the station offline the
// longest gives way, so strangers cannot keep a new station of the user's out.
constexpr std::size_t kMaxStations = 500;
constexpr std::size_t kMaxPayload = 4096;
// A station sending states that are refused is named at most once a minute, however many it sends.
constexpr auto kRefusalEvery = std::chrono::minutes(1);
const char* const kStateTopics = "kovexfuel/+/state";
const char* const kStatusTopics = "kovexfuel/+/status";
const char* const kAlertsTopics = "kovexfuel/+/alerts";

struct Station {
    bool online = false;
    bool hasStatus = false;  // a status is kept (an empty retained one clears it)
    bool known = false;
    bool fresh = false;  // the newest state was sent while we listened, not a retained copy
    MqttReading reading{};
    std::string source;  // at most a short word (ParseStateJson)
    std::string aircraft;  // at most 64 bytes of printable UTF-8 (ParseStateJson)
    std::string alerts;    // its retained alerts payload (at most kMaxPayload bytes, else "?"), or empty
    Clock::time_point readAt;
    Clock::time_point heardAt;  // its last sign of life (a state, or "online"), or when it was first heard of
};

struct Subscriber {
    MqttAddress broker;
    std::string where;
    mosquitto* client = nullptr;
    std::thread thread;

    std::mutex mutex;  // guards everything below
    std::condition_variable wake;
    std::map<std::string, Station> stations;
    std::map<std::string, Clock::time_point> refusedAt;  // when each station's refused state was last named
    Clock::time_point fullAt;  // when a station was last left out of a full list
    bool toldFull = false;
    bool connected = false;
    bool everConnected = false;  // for one line each way
    bool stopping = false;
    bool looping = false;
    bool told = false;  // a line about the broker being away has been printed
    std::string alerts;  // the followed station's retained alerts
};

Subscriber* subscriber = nullptr;
std::string followed;  // the station whose alerts are kept even before it is listed, or empty
void (*messageTaken)(const std::string& station) = nullptr;

// A station's alerts are also subscribed to by name while it is listed (and the followed one's always):
// RabbitMQ hands a wildcard no retained message, so a warning held since before we connected would not
// show until it changed. mosquitto hands the retained ones to both subscriptions, the same payload twice.
std::string AlertsTopic(const std::string& station) { return "kovexfuel/" + station + "/alerts"; }

// No longer listed. Called with the lock held.
void DropStation(Subscriber& s, std::map<std::string, Station>::iterator it) {
    if (it->first != followed) mosquitto_unsubscribe(s.client, nullptr, AlertsTopic(it->first).c_str());
    s.stations.erase(it);
}

std::string Reason(int code) {
    std::string text = mosquitto_strerror(code);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

void OnConnect(mosquitto* client, void* data, int code) {
    Subscriber& s = *static_cast<Subscriber*>(data);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (code != 0) {
        if (!s.told) std::printf("web from mqtt: the broker refused the connection: %s; retrying\n",
                                 mosquitto_connack_string(code));
        s.told = true;
        return;
    }
    std::printf("web from mqtt: connected to %s\n", s.where.c_str());
    s.connected = s.everConnected = true;
    s.told = false;
    // A clean session forgets subscriptions: they are made again on each connection, and the retained
    // states and statuses come again with them (without those cleared while we were away).
    s.stations.clear();
    s.alerts.clear();
    // In this order, so that the retained alerts come after the states that list their stations.
    const char* topics[] = {kStateTopics, kStatusTopics, kAlertsTopics};
    mosquitto_subscribe_multiple(client, nullptr, 3, const_cast<char* const*>(topics), 0, 0, nullptr);
    if (!followed.empty()) mosquitto_subscribe(client, nullptr, AlertsTopic(followed).c_str(), 0);
}

void OnDisconnect(mosquitto*, void* data, int code) {
    Subscriber& s = *static_cast<Subscriber*>(data);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.connected && code != 0 && !s.stopping)
        std::printf("web from mqtt: lost the broker (%s); retrying\n", Reason(code).c_str());
    if (s.connected) s.told = true;
    s.connected = false;
}

bool Live(const Subscriber& s, const Station& station, Clock::time_point now) {
    return s.connected && station.online && station.fresh && now - station.readAt < kLiveFor;
}

// Names a station whose state was refused, at most once a minute each; the names remembered for that
// are bounded as the stations are. Called with the lock held.
void TellRefused(Subscriber& s, const std::string& name, const std::string& why) {
    const Clock::time_point now = Clock::now();
    const auto it = s.refusedAt.find(name);
    if (it != s.refusedAt.end() && now - it->second < kRefusalEvery) return;
    if (it == s.refusedAt.end() && s.refusedAt.size() >= kMaxStations) {
        for (auto old = s.refusedAt.begin(); old != s.refusedAt.end();)
            old = now - old->second >= kRefusalEvery ? s.refusedAt.erase(old) : std::next(old);
        if (s.refusedAt.size() >= kMaxStations) return;
    }
    s.refusedAt[name] = now;
    std::printf("web from mqtt: station %s: state refused (%s); further ones are not named for a minute\n",
                PrintableBytes(name).c_str(), why.c_str());
}

// A place for a new station: free, or the one offline the longest (never a live one). Null when every
// listed station is live. Called with the lock held.
Station* NewStation(Subscriber& s, const std::string& name) {
    const Clock::time_point now = Clock::now();
    if (s.stations.size() >= kMaxStations) {
        auto oldest = s.stations.end();
        for (auto it = s.stations.begin(); it != s.stations.end(); ++it) {
            const bool older = oldest == s.stations.end() || it->second.heardAt < oldest->second.heardAt;
            if (older && !Live(s, it->second, now)) oldest = it;
        }
        if (oldest == s.stations.end()) {
            if (!s.toldFull || now - s.fullAt >= kRefusalEvery)
                std::printf("web from mqtt: %zu stations listed, all live: station %s is not listed\n", kMaxStations,
                            PrintableBytes(name).c_str());
            s.toldFull = true;
            s.fullAt = now;
            return nullptr;
        }
        DropStation(s, oldest);
    }
    Station& station = s.stations[name];
    station.heardAt = now;
    if (name != followed)
        mosquitto_subscribe(s.client, nullptr, AlertsTopic(name).c_str(), 0);
    else
        station.alerts = s.alerts;  // they may have come before it was listed
    return &station;
}

// The station a topic is about (kovexfuel/STATION/...); empty for a topic without one.
std::string StationOf(const std::string& topic) {
    const std::size_t first = topic.find('/'), last = topic.rfind('/');
    if (first == std::string::npos || last <= first + 1) return {};
    return topic.substr(first + 1, last - first - 1);
}

void TakeMessage(Subscriber& s, const mosquitto_message* message) {
    const std::string topic = message->topic ? message->topic : "";
    // kovexfuel/STATION/state, .../status or .../alerts; the filters let nothing else through.
    const std::string name = StationOf(topic);
    if (name.empty() || message->payloadlen < 0) return;
    const std::size_t last = topic.rfind('/');
    if (topic.compare(last + 1, std::string::npos, "alerts") == 0) {
        // Read by the page only; a station not listed has nothing to show them on.
        const std::size_t length = static_cast<std::size_t>(message->payloadlen);
        std::string payload = length > kMaxPayload ? std::string("?")
                                                   : std::string(static_cast<const char*>(message->payload), length);
        std::lock_guard<std::mutex> lock(s.mutex);
        if (name == followed) s.alerts = payload;
        const auto it = s.stations.find(name);
        if (it != s.stations.end()) it->second.alerts = std::move(payload);
        return;
    }
    const bool isState = topic.compare(last + 1, std::string::npos, "state") == 0;
    const std::size_t size = static_cast<std::size_t>(message->payloadlen);
    // A status that long is not "online": it is kept as an unknown one.
    const std::string payload = size > kMaxPayload ? std::string(isState ? "" : "?")
                                                   : std::string(static_cast<const char*>(message->payload), size);
    // Parsed before the lock is taken, which the server's threads share.
    MqttReading reading{};
    std::string source, aircraft, why;
    bool refused = false;
    if (isState && size > kMaxPayload) {
        why = "larger than " + std::to_string(kMaxPayload) + " bytes";
        refused = true;
    } else if (isState && !payload.empty()) {
        refused = !ParseStateJson(payload, reading, source, aircraft, why);
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    if (refused) {
        TellRefused(s, name, why);
        return;  // the station keeps its last good state, which stops being live after a while
    }
    const Clock::time_point now = Clock::now();
    auto it = s.stations.find(name);
    Station* station = it == s.stations.end() ? nullptr : &it->second;
    if (!station) {
        if (payload.empty()) return;
        station = NewStation(s, name);
        if (!station) return;
    }
    if (!isState) {
        station->online = payload == "online";
        station->hasStatus = !payload.empty();
        if (station->online) station->heardAt = now;
    } else if (payload.empty()) {
        station->known = station->fresh = false;  // its retained state was cleared
    } else {
        station->known = true;
        station->fresh = !message->retain;
        // A broker may never hand us the retained "online" (RabbitMQ hands none to a wildcard, and keeps them
        // on the node they were sent to): a station sending states while its status is unknown is online.
        if (station->fresh && !station->hasStatus) station->online = true;
        station->reading = reading;
        station->source = std::move(source);
        station->aircraft = std::move(aircraft);
        station->readAt = station->heardAt = now;
    }
    // Both retained topics cleared: the station is gone from the broker, and from the list.
    if (!station->known && !station->hasStatus) DropStation(s, s.stations.find(name));
}

void OnMessage(mosquitto*, void* data, const mosquitto_message* message) {
    TakeMessage(*static_cast<Subscriber*>(data), message);
    if (messageTaken) messageTaken(StationOf(message->topic ? message->topic : ""));
}

// The first connection, with the same back-off the library then keeps for reconnections; false when
// stopped first.
void Connect(Subscriber& s) {
    auto delay = std::chrono::seconds(kFirstRetrySeconds);
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stopping) {
        lock.unlock();
        int rc = mosquitto_connect_async(s.client, s.broker.host.c_str(), s.broker.port, kKeepAliveSeconds);
        const int failure = errno;
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_start(s.client);
        lock.lock();
        if (rc == MOSQ_ERR_SUCCESS) {
            s.looping = true;
            return;
        }
        if (!s.told)
            std::printf("web from mqtt: cannot reach %s (%s); retrying\n", s.where.c_str(),
                        rc == MOSQ_ERR_ERRNO ? std::strerror(failure) : Reason(rc).c_str());
        s.told = true;
        s.wake.wait_for(lock, delay, [&] { return s.stopping; });
        delay = std::min(delay * 2, std::chrono::seconds(kLastRetrySeconds));
    }
}

}  // namespace

bool StartMqttSubscriber(const MqttAddress& broker, std::string& error) {
    mosquitto_lib_init();
    auto s = std::make_unique<Subscriber>();
    s->broker = broker;
    s->where = MqttWhere(broker);
    s->client = mosquitto_new(nullptr, true, s.get());
    int rc = s->client ? MOSQ_ERR_SUCCESS : MOSQ_ERR_NOMEM;
    if (rc == MOSQ_ERR_SUCCESS && !broker.user.empty())
        rc = mosquitto_username_pw_set(s->client, broker.user.c_str(),
                                       broker.password.empty() ? nullptr : broker.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && broker.tls) {
        rc = mosquitto_tls_set(s->client, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_int_option(s->client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    }
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_reconnect_delay_set(s->client, kFirstRetrySeconds, kLastRetrySeconds, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "web from mqtt: cannot set the client up: " + Reason(rc);
        if (s->client) mosquitto_destroy(s->client);
        mosquitto_lib_cleanup();
        return false;
    }
    mosquitto_connect_callback_set(s->client, OnConnect);
    mosquitto_disconnect_callback_set(s->client, OnDisconnect);
    mosquitto_message_callback_set(s->client, OnMessage);
    std::printf("web from mqtt: reading kovexfuel/+/ from %s\n", s->where.c_str());
    subscriber = s.release();
    subscriber->thread = std::thread(Connect, std::ref(*subscriber));
    return true;
}

void FollowMqttAlerts(const std::string& station) { followed = station; }

void OnMqttMessage(void (*notify)(const std::string& station)) { messageTaken = notify; }

std::string MqttFollowedAlerts() {
    if (!subscriber) return {};
    std::lock_guard<std::mutex> lock(subscriber->mutex);
    return subscriber->alerts;
}

MqttStations MqttStationsNow() {
    MqttStations out;
    if (!subscriber) return out;
    Subscriber& s = *subscriber;
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(s.mutex);
    out.connected = s.connected;
    out.stations.reserve(s.stations.size());
    for (const auto& [name, station] : s.stations) {
        MqttStation view;
        view.name = name;
        view.online = s.connected && station.online;
        view.known = station.known;
        view.live = Live(s, station, now);
        view.reading = station.reading;
        view.source = station.source;
        view.aircraft = station.aircraft;
        view.alerts = station.alerts;
        view.readAt = station.readAt;
        out.stations.push_back(view);
    }
    return out;
}

void StopMqttSubscriber() {
    if (!subscriber) return;
    Subscriber& s = *subscriber;
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        connected = s.connected;
    }
    s.wake.notify_all();
    s.thread.join();
    mosquitto_disconnect(s.client);
    // A client between reconnection attempts would sleep out its back-off: its thread is cancelled.
    if (s.looping) mosquitto_loop_stop(s.client, !connected);
    mosquitto_destroy(s.client);
    mosquitto_lib_cleanup();
    delete subscriber;
    subscriber = nullptr;
}
