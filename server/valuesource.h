// Where the server's values come from: the built-in flight model, a simulator through FSUIPC, X-Plane,
// FlightGear or a recorded flight, chosen once at start (with --auto, whichever simulator is found, again and again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/aircraft.h"
#include "engine/limits.h"
#include "engine/temperatures.h"
#include "platform/eventloop.h"
#include "server/options.h"

// One variable to fetch: the bytes at offset, width bytes long, land in bytes (the rest stays zero).
struct PendingRead {
    std::uint32_t offset;
    std::uint32_t width;  // 1 to 8
    std::uint8_t bytes[8];
};

// Reads what the source needs before the server listens (the recording of --replay), so a file that
// cannot be played ends the server before it serves anything. False after an error line on standard
// error.
bool LoadValueSource(const ServerOptions& options);
// Sets the source up; prints a line that says what the server serves. False, after an error line on
// standard error, when the source cannot be had at all (an unknown simulator host).
bool StartValueSource(const ServerOptions& options);
// Brings the values up to the present without waiting; called once per turn of the event loop.
// arrived: one of the source's sockets is ready, so it is read even within the millisecond of the
// last refresh.
void RefreshValueSource(bool arrived = false);
// Adds the sockets the source takes its values from, for the loop to wait on beside its clients.
void ValueSourceSockets(std::vector<plat::NetSocket>& sockets);
// The longest the loop may sleep before the source has something to send (-1: no limit of its own).
int ValueSourceDueMs();
// Counts the samples the source has taken in; it moves when there is something new to pass on. A
// source read on demand (FSUIPC, the model) has a new one at every refresh.
std::uint64_t ValueSourceUpdates();
// Fills every read; values that cannot be had (no simulator, failed exchange) read as zeros.
void FetchValues(PendingRead* reads, std::size_t count);
void StopValueSource();
// The source's name for the records: "model", "fsuipc", "xplane", "flightgear" or "replay" (with --auto,
// the one served now).
const char* ValueSourceName();
// Whether the source answers: the built-in flight model when chosen (--simulate) and a replay always, a
// simulator while it sends; never the built-in flight --auto serves while no simulator answers, so that
// is never recorded.
bool ValueSourcePresent();
// The simulator's instrument lighting (0 to 1) where the source gives it: X-Plane and FlightGear while
// they answer; nothing from the model or through FSUIPC.
std::optional<double> ValueSourceLighting();
// The fuel on board in kg as the source gives it, unchecked: X-Plane's m_fuel_total, FlightGear's
// total-fuel-kg (or its two tanks' level-kg), FSUIPC's 0x126C (read once a second with the names), the
// model's tanks, a replay's recorded column; nothing where it gives none or is away.
std::optional<double> ValueSourceFuelOnBoard();
// Each engine's EGT and CHT (deg C) as the source gives them, unchecked: X-Plane's per engine and per
// cylinder, FlightGear's per engine, FSUIPC's per engine (0x3B70/0x3AB0 and 0x08E8/0x0980, read once a
// second with the names, a 0 there none), the model's per cylinder; none from a replay or a source away.
TwinTemperatures ValueSourceTemperatures();
// The aircraft the source names now, read from the FSUIPC offsets every source keeps (the title at 0x3D00,
// the ATC type at 0x3160, model at 0x3500 and id at 0x313C); every field empty when it names none.
const AircraftName& ValueSourceAircraft();
// The simulator's own arcs for oil pressure (psi) and oil temperature (deg C) where it gives them
// (X-Plane, for an aircraft that sets them); nothing otherwise.
std::optional<SimulatorArcs> ValueSourceOilPressureArcs();
std::optional<SimulatorArcs> ValueSourceOilTemperatureArcs();
