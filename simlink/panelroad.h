// Where a frame's values come from: the road chosen once at start, FSUIPC link or network server.
#pragma once

#include <cstdint>
#include <string>

#include "engine/aircraft.h"

struct FlightSample;

// The fuel on board is read once this long: it changes slowly, and only the low-fuel caution needs it.
constexpr std::uint32_t kFuelReadMs = 1000;

class IPanelRoad {
public:
    virtual ~IPanelRoad() = default;
    // The window title: the road's name, or what went wrong when the last Open failed.
    virtual std::string Title() const = 0;
    // With every window creation: connects where the road needs it and does the start-up read.
    // False when the road cannot serve at all (the window's set-up then fails).
    virtual bool Open() = 0;
    // One frame's values into a zeroed sample; a road that is not open leaves zeros.
    virtual void ReadSample(FlightSample& sample) = 0;
    // The values of the panel's last frame (Esc's turn): as ReadSample, but a road whose last exchange
    // found its source not answering asks it nothing more, so the ending waits for no second time-out.
    virtual void ReadLastSample(FlightSample& sample) { ReadSample(sample); }
    // With the window's release.
    virtual void Close() = 0;
    // True where an engine burns fuel only while its combustion flag is 1.
    virtual bool BurnsOnlyWhileCombustion() const = 0;
    // Whether the last samples came from a simulator (a road without one reads zeros, which are no values).
    virtual bool Live() const = 0;
    // The aircraft as the simulator last named it; empty where the road carries no names.
    virtual const AircraftName& Aircraft() const = 0;
    // The fuel on board in kg as last read (once a second), NaN where the simulator gives none.
    virtual double FuelOnBoardKg() const = 0;
};
