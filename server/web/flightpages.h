// The recorded flights' web pages: the list, each flight drawn, its summary and its samples, and the
// plotting library they draw with (Debian's libjs-dygraphs), read from where the system keeps it.
#pragma once

#include <string>

// Registers /flights (?station=NAME: that station's only; ?aircraft=TYPE: that aircraft's only;
// ?before=ID: older ones), /flights/ID, /flights/ID.json, /flights/ID.csv (?format=g1000: the data log
// engine-analysis services read; another format answered 400), /flights.json (a page at a
// time: ?before=ID&limit=N&station=NAME&aircraft=TYPE)
// and /js/dygraph.min.js and .css; what reads the database is read on the web server's reading thread,
// and a database that cannot be read is answered 503 with the reason. Call before StartWebServer. dir
// as for the recorder.
void ServeFlightPages(const std::string& dir);
