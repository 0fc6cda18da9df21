// The FSUIPC road: opening the link silently with its start-up read, and the frame's one exchange.
#include "simlink/fsuipcroad.h"

#include <cstring>
#include <limits>

#include "platform/clock.h"
#include "simlink/FPCuser.h"
#include "simlink/aircraftoffsets.h"
#include "simlink/panelvariables.h"

const char* const kTitleFsuipc = "Kelvo Oil - Fuel Flow v1.2 - Freeware [FSUIPC]";

std::string TFsuipcRoad::Title() const { return kTitleFsuipc; }

void TFsuipcRoad::OpenLink() {
    SimLinkResult result = LinkOk;
    if (SimLinkOpen(0, result)) {
        ReadStartupTanksFsuipc();
        ReadAircraft();
    }
    // Counted from the end: an attempt that met a slow simulator does not start the next at once.
    lastLinkAttempt_ = plat::TickCount();
}

bool TFsuipcRoad::Open() {
    OpenLink();
    return true;
}

void TFsuipcRoad::ReadSample(FlightSample& sample) {
    if (!simLinkState.areaStart && plat::TickCount() - lastLinkAttempt_ >= kSimLinkRetryMs) OpenLink();
    if (simLinkState.areaStart && (!aircraftRead_ || plat::TickCount() - lastAircraftRead_ >= kAircraftReadMs))
        ReadAircraft();
    if (!simLinkState.areaStart) {
        fuelOnBoardKg_ = std::numeric_limits<double>::quiet_NaN();  // no simulator: no quantity, not an empty tank
    } else if (plat::TickCount() - lastFuelRead_ >= kFuelReadMs) {
        fuelOnBoardKg_ = ReadFuelOnBoardFsuipc();
        lastFuelRead_ = plat::TickCount();
    }
    ReadFlightSampleFsuipc(sample);
}

bool TFsuipcRoad::Live() const { return simLinkState.areaStart != nullptr; }

// The four fields in one exchange of their own; an exchange that fails names no aircraft.
void TFsuipcRoad::ReadAircraft() {
    if (names_.empty()) names_.assign(0x10000, 0);  // the whole offset space, as AircraftFromOffsets reads it
    for (const AircraftField& field : kAircraftFields) std::memset(names_.data() + field.offset, 0, field.size);
    SimLinkResult result = LinkOk;
    bool ok = true;
    for (const AircraftField& field : kAircraftFields)
        ok = ok && SimLinkQueueRead(field.offset, field.size, names_.data() + field.offset, result);
    if (!ok || !SimLinkProcess(result))
        for (const AircraftField& field : kAircraftFields) std::memset(names_.data() + field.offset, 0, field.size);
    aircraft_ = AircraftFromOffsets(names_.data());
    lastAircraftRead_ = plat::TickCount();
    aircraftRead_ = true;
}
