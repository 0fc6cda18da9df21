// A file is told by its marks; one without them by its tables, each table's columns compared with those
// the schema makes in a database in memory, so the schema is written once.
#include "server/record/flightmarks.h"

#include <sqlite3.h>

#include "server/record/sqlstatement.h"

const char* const kFlightsTables =
    "CREATE TABLE IF NOT EXISTS flights("
    " id INTEGER PRIMARY KEY, station TEXT NOT NULL, source TEXT NOT NULL,"
    " start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, duration_s REAL NOT NULL DEFAULT 0,"
    " fuel_used_kg1 REAL NOT NULL DEFAULT 0, fuel_used_kg2 REAL NOT NULL DEFAULT 0,"
    " open INTEGER NOT NULL DEFAULT 1);"
    "CREATE TABLE IF NOT EXISTS samples("
    " flight INTEGER NOT NULL, time_ms INTEGER NOT NULL, source TEXT NOT NULL,"
    " engine1_fuel_flow_kgph REAL, engine1_oil_pressure_psi REAL, engine1_oil_temperature_c REAL,"
    " engine1_running INTEGER, engine2_fuel_flow_kgph REAL, engine2_oil_pressure_psi REAL,"
    " engine2_oil_temperature_c REAL, engine2_running INTEGER, paused INTEGER,"
    " PRIMARY KEY (flight, time_ms)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS exceedances("
    " id INTEGER PRIMARY KEY, flight INTEGER NOT NULL, engine INTEGER NOT NULL, quantity TEXT NOT NULL,"
    " level TEXT NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER, extreme REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS exceedances_of_flight ON exceedances(flight);";

const char* const kFlightsUpgrade =
    "ALTER TABLE flights ADD COLUMN aircraft TEXT;"
    "ALTER TABLE flights ADD COLUMN limits TEXT;";

const char* const kFlightsFuelUpgrade =
    "ALTER TABLE samples ADD COLUMN fuel_on_board_kg REAL;"
    "ALTER TABLE flights ADD COLUMN fuel_on_board_start_kg REAL;"
    "ALTER TABLE flights ADD COLUMN fuel_on_board_end_kg REAL;";

namespace {

bool ReadInt(sqlite3* db, const char* sql, long long& value) {
    SqlStatement s(db, sql);
    if (!s.Row()) return false;
    value = s.IntAt(0);
    return true;
}

// The tables' names and columns (name, type, NOT NULL, key) as one text, tables by name; false when the
// file could not be read.
bool TablesOf(sqlite3* db, std::string& tables) {
    tables.clear();
    SqlStatement names(db, "SELECT name FROM sqlite_master"
                           " WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
    while (names.Row()) {
        const std::string name = names.TextAt(0);
        tables += name + "(";
        SqlStatement columns(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?) ORDER BY cid");
        columns.Text(name);
        while (columns.Row()) {
            for (int i = 0; i < 4; ++i) tables += columns.TextAt(i) + (i < 3 ? " " : ",");
        }
        if (columns.Failed()) return false;
        tables += ");";
    }
    return !names.Failed();
}

// The first layout's tables as TablesOf gives them, from the schema made in memory once: what a file of
// ours from before the marks holds.
const std::string& OurTables() {
    static const std::string tables = [] {
        std::string made;
        sqlite3* db = nullptr;
        if (sqlite3_open(":memory:", &db) == SQLITE_OK &&
            sqlite3_exec(db, kFlightsTables, nullptr, nullptr, nullptr) == SQLITE_OK)
            TablesOf(db, made);
        sqlite3_close_v2(db);
        return made;
    }();
    return tables;
}

std::string Message(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

}  // namespace

FlightsFile InspectFlightsDatabase(sqlite3* db, std::string& why) {
    long long application = 0;
    long long version = 0;
    std::string tables;
    // The marks and the tables from one snapshot: read one by one, a server making a new file ours between
    // two reads would leave tables without marks, taken for another program's file.
    const bool own = db && sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    const bool read = ReadInt(db, "PRAGMA application_id", application) &&
                      ReadInt(db, "PRAGMA user_version", version) && TablesOf(db, tables);
    if (!read) why = "cannot read it: " + Message(db);  // before the COMMIT, which would leave "not an error"
    if (own) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (!read) return FlightsFile::Unreadable;
    if (application == kFlightsApplicationId) {
        if (version > kFlightsVersion) {
            why = "it was made by a newer kovex-server (its user_version is " + std::to_string(version) +
                  ", this one knows " + std::to_string(kFlightsVersion) + "); it is left as it is";
            return FlightsFile::Newer;
        }
        if (version == kFlightsVersion) return FlightsFile::Ours;
        if (version == 1) return FlightsFile::OursOlder;
        if (version == 2) return FlightsFile::OursSecond;
        why = "it is marked as kovex-server's but with user_version " + std::to_string(version) +
              ", which no kovex-server writes; it is left as it is";
        return FlightsFile::Foreign;
    }
    if (application != 0) {
        why = "it is another program's database (its application_id is " + std::to_string(application) +
              "); it is left as it is";
        return FlightsFile::Foreign;
    }
    if (version == 0 && tables.empty()) {
        why = "nothing is recorded there yet";
        return FlightsFile::Empty;
    }
    if (version == 0 && !OurTables().empty() && tables == OurTables()) return FlightsFile::OursUnmarked;
    why = "it is another program's database (its tables are not kovex-server's flights); it is left as it is";
    return FlightsFile::Foreign;
}

bool CheckFlightsDatabase(sqlite3* db, std::string& why) {
    return IsOurFlights(InspectFlightsDatabase(db, why));
}
