// Where a companion program's values come from: the built-in model, X-Plane, FlightGear or a replay, each
// keeping the 64 KiB FSUIPC offset space up to date behind this one interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/limits.h"
#include "engine/temperatures.h"
#include "platform/sockets.h"

class OffsetSource {
public:
    virtual ~OffsetSource() = default;
    // Takes in what has arrived and sends what is due, never waiting; now is plat::TickCount().
    virtual void Poll(std::uint32_t now) = 0;
    // Writes every variable the source serves into space (kOffsetSpaceSize bytes).
    virtual void WriteOffsets(std::uint8_t* space) const = 0;
    // One line about the present values, for people watching.
    virtual std::string Describe() const = 0;
    // Whether the simulator behind the source answers now; the built-in model always does.
    virtual bool Present() const { return true; }
    // How many updates of the values the source has taken in; a caller that sees it move has a new
    // sample to pass on. The built-in model makes one whenever Poll moves its clock.
    virtual std::uint64_t Updates() const = 0;
    // Adds the sockets whose arrivals Poll takes in, so a caller can sleep until one is ready instead
    // of polling on a clock.
    virtual void WaitSockets(std::vector<plat::SocketHandle>&) const {}
    // The longest a caller may sleep before Poll has something to send without any arrival; -1: no
    // deadline of the source's own (a caller still polls now and then for its slow timers).
    virtual int PollDueMs(std::uint32_t /*now*/) const { return -1; }
    // What serves now where that can change ("model", "xplane", "flightgear"); null: what was opened.
    virtual const char* CurrentKind() const { return nullptr; }
    // The simulator's instrument lighting, 0 (darkest) to 1 (full), where it gives one: nothing from the
    // model or from a simulator that is away.
    virtual std::optional<double> InstrumentLighting() const { return std::nullopt; }
    // The simulator's own arcs for the aircraft loaded, oil pressure in psi and oil temperature in deg C,
    // where it gives them (X-Plane); nothing from the others.
    virtual std::optional<SimulatorArcs> OilPressureArcs() const { return std::nullopt; }
    virtual std::optional<SimulatorArcs> OilTemperatureArcs() const { return std::nullopt; }
    // The fuel on board in kg as the source gives it (also written at 0x126C in pounds), unchecked: it may
    // be NaN or wild. Nothing where it gives none, or while the simulator is away.
    virtual std::optional<double> FuelOnBoardKg() const { return std::nullopt; }
    // Each engine's EGT and CHT (deg C, per cylinder where the source has them) as the source gives them,
    // unchecked; none given where it gives none, or while the simulator is away.
    virtual TwinTemperatures Temperatures() const { return {}; }
};
