// kovex-server's MQTT subscriber: every station a broker knows, from their retained "state",
// "status" and "alerts" topics, kept up to date on the library's thread and read as snapshots from any other. A
// station whose two retained topics are both cleared (an empty payload) is dropped; a state that cannot
// be read, or with a value far beyond its dial, is refused and the station named (at most once a minute).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "server/mqtt/mqttpayload.h"
#include "server/mqtt/mqtturl.h"

// One station as last heard of.
struct MqttStation {
    std::string name;
    bool online = false;   // its status says "online", or none is known and it sends states (not retained copies)
    bool live = false;     // online, and a state came from it (not a retained copy) in the last few seconds
    bool known = false;    // a state was read at all; reading is the newest
    MqttReading reading{};
    std::string source;  // what the newest state names as its source ("xplane", ...), or empty
    std::string aircraft;  // the aircraft the newest state names (its "aircraft"), or empty
    std::string alerts;    // its retained alerts payload as for MqttFollowedAlerts, taken while it is listed
    std::chrono::steady_clock::time_point readAt;  // when the newest state came
};

struct MqttStations {
    bool connected = false;  // to the broker; without it nothing is live
    std::vector<MqttStation> stations;  // sorted by name
};

// Takes "mqtt://...[:port]/STATION": the broker's URL, then the station's topic level after the last
// '/'. False with the reason in error.
bool ParseMqttStationUrl(const std::string& text, MqttAddress& broker, std::string& station, std::string& error);

// Starts connecting in the background; a broker away is retried with back-off, never an error.
// False with the reason when this build has no MQTT or the client cannot be set up.
bool StartMqttSubscriber(const MqttAddress& broker, std::string& error);
// Keeps one station's retained "alerts" whether or not it is listed yet; call before starting.
void FollowMqttAlerts(const std::string& station);
// The followed station's alerts payload as last retained: JSON text of at most 4 KiB, "" when none has
// come or it was cleared, and "?" when it was longer (which no reader takes).
std::string MqttFollowedAlerts();
// Called on the library's thread after each message it takes (a state, a status, the alerts), with the
// station it is about and without the subscriber's lock held, so a reader can wake and look at once.
// Set before starting.
void OnMqttMessage(void (*notify)(const std::string& station));
// A copy of what is known now; takes one short lock.
MqttStations MqttStationsNow();
// Disconnects and joins the threads; safe when never started.
void StopMqttSubscriber();
