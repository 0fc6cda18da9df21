// The FSUIPC road: opening the link silently with its start-up read, and the frame's exchanges.
#include "simlink/fsuipcroad.h"

#include <cstring>
#include <limits>

#include "platform/clock.h"
#include "simlink/FPCuser.h"
#include "simlink/aircraftoffsets.h"
#include "simlink/panelvariables.h"

const char* const kTitleFsuipc = "Kelvo Oil - Fuel Flow v1.2 - Freeware [FSUIPC]";

std::string TFsuipcRoad::Title() const { return kTitleFsuipc; }

namespace {

// The simulator never took the exchange: no answer within the attempts, or no simulator to send to.
// (One that refused it answered, at once.)
bool Unanswered(SimLinkResult result) { return result == LinkNoAnswer || result == LinkSendFailed; }

}  // namespace

bool TFsuipcRoad::Answered(SimLinkResult result) {
    unanswered_ = unanswered_ || Unanswered(result);
    return !unanswered_;
}

void TFsuipcRoad::OpenLink() {
    SimLinkResult result = LinkOk;
    if (SimLinkOpen(0, result)) {
        if (Answered(ReadStartupTanksFsuipc())) ReadAircraft();
    } else {
        Answered(result);
    }
    // Counted from the end: an attempt that met a slow simulator does not start the next at once.
    lastLinkAttempt_ = plat::TickCount();
}

bool TFsuipcRoad::Open() {
    unanswered_ = false;
    OpenLink();
    return true;
}

void TFsuipcRoad::ReadSample(FlightSample& sample) {
    unanswered_ = false;
    if (!simLinkState.areaStart && plat::TickCount() - lastLinkAttempt_ >= kSimLinkRetryMs) OpenLink();
    if (!unanswered_ && simLinkState.areaStart &&
        (!aircraftRead_ || plat::TickCount() - lastAircraftRead_ >= kAircraftReadMs))
        ReadAircraft();
    if (!simLinkState.areaStart) {
        fuelOnBoardKg_ = std::numeric_limits<double>::quiet_NaN();  // no simulator: no quantity, not an empty tank
    } else if (!unanswered_ && plat::TickCount() - lastFuelRead_ >= kFuelReadMs) {
        Answered(ReadFuelOnBoardFsuipc(fuelOnBoardKg_));
        lastFuelRead_ = plat::TickCount();
    }
    if (!unanswered_) Answered(ReadFlightSampleFsuipc(sample));
    // A simulator that does not answer gives no fuel quantity, as a failed read of it gives none.
    if (unanswered_) fuelOnBoardKg_ = std::numeric_limits<double>::quiet_NaN();
}

void TFsuipcRoad::ReadLastSample(FlightSample& sample) {
    if (!unanswered_) ReadSample(sample);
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
    if (!ok || !SimLinkProcess(result)) {
        Answered(result);
        for (const AircraftField& field : kAircraftFields) std::memset(names_.data() + field.offset, 0, field.size);
    }
    aircraft_ = AircraftFromOffsets(names_.data());
    lastAircraftRead_ = plat::TickCount();
    aircraftRead_ = true;
}
