// Choosing and opening a value source: the kinds of simulator, the simulator address and the help text
// the programs share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sources/offsetsource.h"

// Auto: whichever simulator is found, X-Plane by its beacon or FlightGear by probing its port.
enum class SimulatorKind { None, XPlane, FlightGear, Auto };

// "HOST" or "HOST:PORT" (port 1 to 65535); a missing port is left as it was.
bool ParseSimAddress(const std::string& text, std::string& host, std::uint16_t& port);

// The built-in twin-engine model from startAt seconds into its flight, time running timeScale fold.
std::unique_ptr<OffsetSource> OpenModelSource(double startAtSeconds, double timeScale);
// A bridge to a simulator at address ("HOST[:PORT]"; empty: this machine and the simulator's usual
// port). Null with the reason in error when the address cannot be used or no socket is to be had;
// a simulator that is not there yet is no error.
std::unique_ptr<OffsetSource> OpenSimulatorBridge(SimulatorKind kind, const std::string& address, std::string& error);

// Help text of the simulator options, the same in every program that takes them.
const char* SimulatorUsage();
