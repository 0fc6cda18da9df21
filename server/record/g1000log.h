// A recorded flight as the data log of the common glass cockpit (the G1000 family), the CSV engine-analysis
// services take: two comment lines (the airframe and the log's version with the fuel density the flows
// were converted at, then each column's unit), a header row, then a row a second in local time and the
// log's units: US gallons per hour, degrees Fahrenheit, psi. Of the log's usual columns, those this
// program has no value for are kept, empty, where a reader expects them.
#pragma once

#include <climits>
#include <string>

#include "server/record/flightexport.h"

// One sample as the log takes it: the stored time and each engine's values in the recorder's units.
struct G1000Sample {
    long long ms = 0;  // since 1970, UTC
    double fuelFlowKgph[2] = {};
    double oilPressurePsi[2] = {};
    double oilTemperatureC[2] = {};
};

// The first three lines, each ending "\n". aircraft is the airframe's name (empty: none named), station
// the system's id, version this program's; any '"', ',' or control character in them reads as a space,
// so a reader splitting the line at commas gets every key="value" whole.
std::string G1000LogHead(const std::string& aircraft, const std::string& station, const std::string& version);
// Appends the sample's row, ending "\n": its local date and time at utcOffsetSeconds east of UTC, the
// offset as "+hh:mm" or "-hh:mm", and the engines' values (flows with two decimals, the oil with one; a
// value that is not finite taken as 0 in the recorder's units, as the plain CSV writes it).
void AppendG1000Row(std::string& out, const G1000Sample& sample, long utcOffsetSeconds);

// Where a flight's log has got to between its pieces. A row a second: a sample in a second already
// written is left out. Each piece is read in a transaction of its own, as the plain CSV's are.
struct G1000LogCursor {
    std::string dir;
    long long id = 0;
    std::string head;      // the lines before the rows, until written
    bool started = false;  // the head is written
    long long afterMs = 0;  // the last sample read
    long long lastSecond = LLONG_MIN;  // the second of the last row written
};
// Checks that the flight is there and its samples can be read, and makes the head; reads no samples.
FlightRead OpenG1000Log(const std::string& dir, const std::string& id, const std::string& version,
                        G1000LogCursor& cursor, std::string& error);
// Appends the next piece (at least the head, and up to some 80 KiB of rows) to log; nothing once it is
// all written. Each row's local time is the server's time zone at that moment. False with the reason in
// error when the database fails meanwhile.
bool NextG1000Log(G1000LogCursor& cursor, std::string& log, std::string& error);
