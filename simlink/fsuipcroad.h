// The FSUIPC road: the simulator on this machine through the link, retried while it is not there.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "simlink/FPCuser.h"
#include "simlink/panelroad.h"

extern const char* const kTitleFsuipc;

// While the link is not open, a frame tries to open it again once this long after the last attempt.
constexpr std::uint32_t kSimLinkRetryMs = 2000;
// The aircraft's names are read when the link opens and again this long after the last read: an aircraft
// changes seldom, and its 316 bytes need not slow every frame's exchange.
constexpr std::uint32_t kAircraftReadMs = 3000;

class TFsuipcRoad : public IPanelRoad {
public:
    std::string Title() const override;
    // Never fails: a simulator that is not there yet is no error, and an open link stays open.
    bool Open() override;
    // The names (when due), the fuel on board (when due) and the frame's values, each in an exchange of
    // its own. Once one of them goes unanswered (a hung or vanished simulator), the others are not made:
    // each would wait out its own retries, and an Esc would wait for them all.
    void ReadSample(FlightSample& sample) override;
    // Nothing, with zeros, where the last frame (or the opening) went unanswered.
    void ReadLastSample(FlightSample& sample) override;
    // The link lives as long as the process.
    void Close() override {}
    bool BurnsOnlyWhileCombustion() const override { return false; }
    bool Live() const override;
    const AircraftName& Aircraft() const override { return aircraft_; }
    double FuelOnBoardKg() const override { return fuelOnBoardKg_; }

private:
    void OpenLink();
    void ReadAircraft();
    // Notes an exchange's code; false once an exchange of this frame went unanswered.
    bool Answered(SimLinkResult result);
    bool unanswered_ = false;  // an exchange of the current frame (or of the opening) went unanswered
    std::uint32_t lastLinkAttempt_ = 0;
    std::uint32_t lastAircraftRead_ = 0;
    bool aircraftRead_ = false;     // since the link last opened
    std::vector<std::uint8_t> names_;  // the names' fields at their offsets
    AircraftName aircraft_;
    std::uint32_t lastFuelRead_ = 0;
    double fuelOnBoardKg_ = std::numeric_limits<double>::quiet_NaN();
};
