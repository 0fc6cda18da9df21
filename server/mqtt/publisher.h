// kovex-server's MQTT publisher: the panel's values on a broker, on threads of its own.
#pragma once

#include <string>

#include "engine/temperatures.h"
#include "server/mqtt/mqtturl.h"

struct FlightSample;

struct MqttSettings {
    MqttAddress broker;
    std::string station;  // one topic level; empty: this machine's name
    bool discovery = false;  // also Home Assistant's discovery configs
    // With discovery: Home Assistant's one config per station (2024.11 and later) instead of one per
    // entity; either form takes the station's entities over from the other on the first connection.
    bool deviceDiscovery = false;
};

// Starts connecting in the background; a broker that cannot be reached is retried, never an error.
// False with the reason in error when this build has no MQTT or the client cannot be set up.
bool StartMqttPublisher(const MqttSettings& settings, std::string& error);
// Hands the newest sample to the publisher, the name of the source it came from ("model", "xplane",
// ...), whether that source answers and the aircraft flown (its label, "" when none is named; the state
// carries all three, and a change of aircraft publishes Home Assistant's configs again, their device
// naming it); only copies them, so the server's turn is never held up.
// fuelOnBoardKg: the fuel on board as checked, NaN while none is known; temperatures: the engines' EGT and
// CHT as checked.
void OfferMqttSample(const FlightSample& sample, double fuelOnBoardKg, const TwinTemperatures& temperatures,
                     const char* source, bool present,
                     const std::string& aircraft);
// Hands the active exceedances over: kovexfuel/STATION/alerts (their JSON array, retained),
// kovexfuel/STATION/engineN/warning and kovexfuel/STATION/low_fuel (true or false, retained) are published
// now and on each connection.
void OfferMqttAlerts(const std::string& alerts, const bool warning[2], bool lowFuel);
// When connected, clears the alerts ("[]"), the warnings and low fuel ("false") and then publishes "offline", all
// retained; disconnects and joins the threads. Safe when never started.
void StopMqttPublisher();
