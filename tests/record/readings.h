// Readings the engine watch's tests start from.
#pragma once

#include "tools/mqtt/mqttpayload.h"

// Both engines running in the green: 250 kg/h, 60 psi, 80 C.
inline MqttReading Green() {
    MqttReading r{};
    for (int e = 0; e < 2; ++e) {
        r.fuelFlow[e] = 250.0;
        r.oilPressure[e] = 60.0;
        r.oilTemperature[e] = 80.0;
        r.running[e] = true;
    }
    return r;
}
