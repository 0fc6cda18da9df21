// The flights database's marks (SQLite's application_id and user_version) and tables: what makes a
// SQLite file ours, told without writing to it, for the recorder and for readers alike.
#pragma once

#include <string>

struct sqlite3;

constexpr int kFlightsApplicationId = 0x4B565846;  // "KVXF"
constexpr int kFlightsVersion = 3;                 // the tables' layout; a later layout counts up
// The tables and their index as the first layout (version 1, and the files from before the marks) had
// them, each made where it is missing.
extern const char* const kFlightsTables;
// What takes the first layout to the second: each flight's aircraft (its label, NULL when the source named
// none) and the limits it was judged by (LimitsJson's text, NULL for the printed bands).
extern const char* const kFlightsUpgrade;
// What takes the second layout to this one, the third: the fuel on board (kg, NULL where the source gave
// none) of each sample, and of each flight at its start and its end.
extern const char* const kFlightsFuelUpgrade;

enum class FlightsFile {
    Ours,          // marked as ours, of this build's version
    OursUnmarked,  // ours from before the marks: no marks, and exactly the first layout's tables
    OursOlder,     // ours, marked with the first layout's version
    OursSecond,    // ours, marked with the second layout's version
    Empty,         // no marks and no tables: a new file, ours to make
    Foreign,       // another program's: marks or tables of its own
    Newer,         // ours, of a version newer than this build's
    Unreadable     // could not be read (not a database, damaged, busy)
};

// What the file open on db is; why says it for all but Ours and the older ones of ours. Reads only.
FlightsFile InspectFlightsDatabase(sqlite3* db, std::string& why);
// Whether a file of this kind holds flights of ours this build reads, of this layout or an earlier one.
inline bool IsOurFlights(FlightsFile kind) {
    return kind == FlightsFile::Ours || kind == FlightsFile::OursUnmarked || kind == FlightsFile::OursOlder ||
           kind == FlightsFile::OursSecond;
}
// Whether a file of ours has the flights' aircraft and limits (the second layout on), or not yet (the first).
inline bool HasAircraftColumns(FlightsFile kind) { return kind == FlightsFile::Ours || kind == FlightsFile::OursSecond; }
// Whether a file of ours has the fuel on board (this layout), or not yet.
inline bool HasFuelColumns(FlightsFile kind) { return kind == FlightsFile::Ours; }
// For a reader on a connection of its own (a read-only one will do): true when the file holds flights of
// ours this build can read; false with the reason otherwise, "nothing is recorded there yet" for an empty
// file. Never writes.
bool CheckFlightsDatabase(sqlite3* db, std::string& why);
