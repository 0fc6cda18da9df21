// The recorded flights' web pages: the list, each flight drawn, its summary and its samples, and the
// plotting library they draw with (Debian's libjs-dygraphs), read from where the system keeps it.
#pragma once

#include <string>

// Registers /flights (?station=NAME: that station's only), /flights/ID, /flights/ID.json,
// /flights/ID.csv, /flights.json and /js/dygraph.min.js and .css; call before StartWebServer. dir as for
// the recorder.
void ServeFlightPages(const std::string& dir);
