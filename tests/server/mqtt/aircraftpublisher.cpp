// The MQTT publisher offered one steady sample under each aircraft named on stdin (a line each, empty for
// none), with Home Assistant's discovery, for the test of a change of aircraft on a real broker.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "simlink/panelvariables.h"
#include "server/mqtt/publisher.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kovex-test-mqtt-aircraft mqtt://HOST:PORT STATION\n");
        return 2;
    }
    MqttSettings settings;
    std::string error;
    if (!ParseMqttUrl(argv[1], settings.broker, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    settings.station = argv[2];
    settings.discovery = true;
    if (!StartMqttPublisher(settings, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    FlightSample sample{};
    sample.combustion1 = sample.combustion2 = 1;
    for (std::string aircraft; std::getline(std::cin, aircraft);) OfferMqttSample(sample, NAN, {}, "test", true, aircraft);
    StopMqttPublisher();
    return 0;
}
