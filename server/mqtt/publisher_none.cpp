// The publisher where the build has no MQTT client library (the Windows cross-build).
#include "server/mqtt/publisher.h"

bool StartMqttPublisher(const MqttSettings&, std::string& error) {
    error = "mqtt: this build of kovex-server has no MQTT (built without libmosquitto); run the Linux server for it";
    return false;
}

void OfferMqttSample(const FlightSample&, double, const TwinTemperatures&, const char*, bool, const std::string&) {}

void OfferMqttAlerts(const std::string&, const bool[2], bool) {}

void StopMqttPublisher() {}
