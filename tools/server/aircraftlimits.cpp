// For now the printed bands for every aircraft.
#include "tools/server/aircraftlimits.h"

namespace {

AircraftName flown;
EngineLimits inForce = PrintedEngineLimits();

}  // namespace

void FollowAircraft(const AircraftName& name, const std::optional<SimulatorArcs>&, const std::optional<SimulatorArcs>&) {
    flown = name;
}

const AircraftName& AircraftInForce() { return flown; }
const EngineLimits& LimitsInForce() { return inForce; }
