// The recorded flights as the web server hands them out, read from the database on a connection of
// each read's own (WAL lets it read while the recorder writes). A flight is named by its id in
// decimal digits; any other name (a sign, a leading zero, more than fits) is no flight. A folder with no
// database yet has no flights; a database that cannot be read (not a database, damaged, without its
// tables, not readable) is Unreadable, with SQLite's reason.
#pragma once

#include <string>

#include "engine/flightcsv.h"

enum class FlightRead { Ok, NotFound, Unreadable };

// Which flights a list holds: the newest first (by id, the order they began in), below before (0: from
// the newest), at most limit of them, of one station only when byStation, of one aircraft (its label)
// only when byAircraft.
struct FlightsPage {
    long long before = 0;
    int limit = 100;
    bool byStation = false;
    std::string station;
    bool byAircraft = false;
    std::string aircraft;
};

// The page's flights as a JSON array, e.g. [{"id":3,"station":"sim1","source":"xplane","aircraft":"BE58"
// (null when the source named none),"start":"...Z",
// "end":"...Z","duration_s":1834.2,"fuel_used_kg":[102.5,101.9],"fuel_on_board_kg":[544.0,339.6] (at its start
// and end, each null where not known),"exceedances":{"caution":1,"warning":0}}],
// "[]" when there are none; next is the id the following page is asked before (the last one's), 0 when no
// older flight follows. Ok, or Unreadable with the reason in error. dir as for the recorder.
FlightRead FlightsJson(const std::string& dir, const FlightsPage& page, std::string& json, long long& next,
                       std::string& error);
// Whether the flight named id is recorded.
FlightRead HasFlight(const std::string& dir, const std::string& id, std::string& error);
// The flight's summary as in FlightsJson, the limits it was judged by ("limits", LimitsJson's shape: the
// printed ones for a flight recorded without), its exceedances listed instead of counted, oldest first:
// "exceedances":[{"engine":2,"quantity":"oil_pressure_psi","level":"warning","start":"...Z",
// "end":"...Z","extreme":10.0}], end null while one lasts.
FlightRead FlightJson(const std::string& dir, const std::string& id, std::string& json, std::string& error);

// Where a flight's CSV has got to between its pieces: the samples, a line a second, under the header
// time,engine1_fuel_flow_kgph,...,engine2_running,paused,aircraft,fuel_on_board_kg, the flight's aircraft on
// every line.
// Each piece is read in a transaction of its
// own, so a slow reader of a long flight holds nothing open in the database between pieces.
struct FlightCsvCursor {
    std::string dir;
    long long id = 0;
    bool started = false;  // the header is written
    long long afterMs = 0;  // the last sample's stored time
    long long day = 0;      // the last time's day, and its date as written ("2026-12-13T"; "" none yet)
    std::string date;
    std::string aircraft;  // the last column's text, quoted where it must be
};
// Checks that the flight is there and its samples can be read, without reading them.
FlightRead OpenFlightCsv(const std::string& dir, const std::string& id, FlightCsvCursor& cursor, std::string& error);
// Appends the next piece of the CSV (at least the header, and up to about 64 KiB of lines) to csv;
// nothing once it is all written. False with the reason in error when the database fails meanwhile.
bool NextFlightCsv(FlightCsvCursor& cursor, std::string& csv, std::string& error);
