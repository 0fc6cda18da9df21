// The flights database's marks (SQLite's application_id and user_version) and tables: what makes a
// SQLite file ours, told without writing to it, for the recorder and for readers alike.
#pragma once

#include <string>

struct sqlite3;

constexpr int kFlightsApplicationId = 0x4B565846;  // "KVXF"
constexpr int kFlightsVersion = 1;                 // the tables' layout; a later layout counts up
// The tables and their index, each made where it is missing.
extern const char* const kFlightsTables;

enum class FlightsFile {
    Ours,          // marked as ours, of this build's version
    OursUnmarked,  // ours from before the marks: no marks, and exactly our tables
    Empty,         // no marks and no tables: a new file, ours to make
    Foreign,       // another program's: marks or tables of its own
    Newer,         // ours, of a version newer than this build's
    Unreadable     // could not be read (not a database, damaged, busy)
};

// What the file open on db is; why says it for all but Ours and OursUnmarked. Reads only.
FlightsFile InspectFlightsDatabase(sqlite3* db, std::string& why);
// For a reader on a connection of its own (a read-only one will do): true when the file holds flights of
// ours this build can read; false with the reason otherwise, "nothing is recorded there yet" for an empty
// file. Never writes.
bool CheckFlightsDatabase(sqlite3* db, std::string& why);
