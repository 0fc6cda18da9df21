// SQLite through its C interface: prepared statements with bound values, nothing pasted into SQL text.
#include "server/record/flightdb.h"

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "server/record/flightmarks.h"
#include "server/record/privatefiles.h"
#include "server/record/sqlstatement.h"

namespace {

// The statements written with every second, kept prepared.
constexpr const char* kBegin = "BEGIN IMMEDIATE";
constexpr const char* kCommit = "COMMIT";
// An empty aircraft or limits is stored NULL: the source named none, the printed bands.
constexpr const char* kAddFlight =
    "INSERT INTO flights(station, source, start_ms, end_ms, aircraft, limits) VALUES(?, ?, ?, ?, NULLIF(?, ''),"
    " NULLIF(?, ''))";
constexpr const char* kAddSample = "INSERT OR REPLACE INTO samples VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The fuel on board at the start is the first known in the flight, at the end the last sample's.
constexpr const char* kUpdateFlight =
    "UPDATE flights SET end_ms = ?, duration_s = (? - start_ms) / 1000.0, fuel_used_kg1 = ?,"
    " fuel_used_kg2 = ?, open = ?, fuel_on_board_start_kg = COALESCE(fuel_on_board_start_kg, ?),"
    " fuel_on_board_end_kg = ? WHERE id = ?";
// An open exceedance's extreme, moved with the samples while its value goes farther.
constexpr const char* kSetExtreme = "UPDATE exceedances SET extreme = ? WHERE id = ?";

std::string Message(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

}  // namespace

bool FlightDatabase::Open(const std::string& dir, std::string& error) {
    Close();
    if (!MakePrivateFolder(dir, error)) return false;
    const std::string base = (std::filesystem::path(dir) / "flights").string();
    // The lock is a database of its own whose write lock is held while recording: the system drops it
    // with the process, however it ends, so a killed server never leaves the folder locked.
    KeepPrivate(base + ".lock");
    if (!MakePrivateFile(base + ".lock", error)) return false;
    if (sqlite3_open((base + ".lock").c_str(), &lock_) != SQLITE_OK) {
        error = Message(lock_);
        Close();
        return false;
    }
    if (sqlite3_exec(lock_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_errcode(lock_);
        error = code == SQLITE_BUSY || code == SQLITE_LOCKED ? "another kovex-server records there" : Message(lock_);
        Close();
        return false;
    }
    // Made here before SQLite opens it, so it and the -wal and -shm SQLite makes beside it (they take its
    // mode) are the user's alone.
    const std::string path = base + ".sqlite";
    if (!MakePrivateFile(path, error) ||
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        if (db_) error = Message(db_);
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);  // readers of the file (a user's sqlite3) hold it only briefly
    if (!Adopt(error)) {
        Close();
        return false;
    }
    for (const char* end : {"", "-wal", "-shm"}) KeepPrivate(path + end);
    // Committed transactions outlive a killed process with synchronous NORMAL in WAL mode.
    if (!Run("PRAGMA journal_mode=WAL") || !Run("PRAGMA synchronous=NORMAL")) {
        error = Message(db_);
        Close();
        return false;
    }
    return true;
}

bool FlightDatabase::Adopt(std::string& error) {
    // Looked at before anything is written: another program's file, or a newer server's, is left as it is.
    FlightsFile kind = InspectFlightsDatabase(db_, error);
    if (kind == FlightsFile::Ours) return true;
    const auto adoptable = [](FlightsFile k) { return k == FlightsFile::Empty || IsOurFlights(k); };
    if (!adoptable(kind)) return false;
    if (!Run("BEGIN IMMEDIATE")) {
        error = Message(db_);
        return false;
    }
    // Again within the transaction, in case another program wrote to it meanwhile. A new file is given
    // the first layout's tables; either way they are then brought to this layout, their flights kept, and
    // marked, all in one transaction, so a file is never left half upgraded.
    kind = InspectFlightsDatabase(db_, error);
    if (kind == FlightsFile::Ours) return Run("COMMIT");  // another server made it ours meanwhile
    const std::string marks = "PRAGMA application_id = " + std::to_string(kFlightsApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kFlightsVersion);
    const bool ours = adoptable(kind) && kind != FlightsFile::Ours;
    // A file of the first layout (or a new one) takes both steps, one of the second only the last.
    const bool ok = ours && (kind != FlightsFile::Empty || Run(kFlightsTables)) &&
                    (kind == FlightsFile::OursSecond || Run(kFlightsUpgrade)) && Run(kFlightsFuelUpgrade) &&
                    Run(marks.c_str()) && Run("COMMIT");
    if (ok) return true;
    if (ours) error = Message(db_);  // read before the rollback, which would leave "not an error"
    Rollback();
    return false;
}

void FlightDatabase::Close() {
    for (const auto& [sql, statement] : kept_) sqlite3_finalize(statement);
    kept_.clear();
    if (db_) sqlite3_close_v2(db_);
    if (lock_) sqlite3_close_v2(lock_);  // its transaction, and with it the lock, goes too
    db_ = lock_ = nullptr;
}

bool FlightDatabase::Run(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

sqlite3_stmt* FlightDatabase::Kept(const char* sql) {
    for (const auto& [text, statement] : kept_)
        if (text == sql) return statement;
    sqlite3_stmt* statement = nullptr;
    if (!db_ || sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    kept_.emplace_back(sql, statement);
    return statement;
}

bool FlightDatabase::RunKept(const char* sql) { return SqlStatement(Kept(sql)).Done(); }

int FlightDatabase::CloseLeftOpen(std::string& error) {
    if (!Begin()) {
        error = Message(db_);
        return -1;
    }
    const bool ok =
        Run("UPDATE flights SET end_ms = COALESCE((SELECT MAX(time_ms) FROM samples WHERE flight = flights.id), end_ms)"
            " WHERE open = 1") &&
        Run("UPDATE flights SET duration_s = (end_ms - start_ms) / 1000.0 WHERE open = 1") &&
        Run("UPDATE exceedances SET end_ms = (SELECT end_ms FROM flights WHERE id = exceedances.flight)"
            " WHERE end_ms IS NULL AND flight IN (SELECT id FROM flights WHERE open = 1)") &&
        Run("UPDATE flights SET open = 0 WHERE open = 1");
    const int closed = ok ? sqlite3_changes(db_) : -1;
    if (!ok || !Commit()) {
        error = Message(db_);  // before the rollback, which would leave "not an error"
        Rollback();
        return -1;
    }
    return closed;
}

bool FlightDatabase::Begin() { return RunKept(kBegin); }
bool FlightDatabase::Commit() { return RunKept(kCommit); }
void FlightDatabase::Rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

long long FlightDatabase::AddFlight(const std::string& station, const std::string& source, long long startMs,
                                    const std::string& aircraft, const std::string& limits) {
    SqlStatement s(Kept(kAddFlight));
    if (!s.Text(station).Text(source).Int(startMs).Int(startMs).Text(aircraft).Text(limits).Done()) return -1;
    return sqlite3_last_insert_rowid(db_);
}

bool FlightDatabase::AddSample(long long flight, const RecordItem& item) {
    SqlStatement s(Kept(kAddSample));
    s.Int(flight).Int(item.ms).Text(item.source);
    const MqttReading& r = item.reading;
    for (int e = 0; e < 2; ++e) s.Real(r.fuelFlow[e]).Real(r.oilPressure[e]).Real(r.oilTemperature[e]).Int(r.running[e]);
    s.Int(r.paused);
    return s.RealOrNull(r.fuelOnBoard).Done();
}

bool FlightDatabase::UpdateFlight(long long flight, long long endMs, const double fuelUsedKg[2], bool open,
                                  double fuelOnBoardKg) {
    SqlStatement s(Kept(kUpdateFlight));
    s.Int(endMs).Int(endMs).Real(fuelUsedKg[0]).Real(fuelUsedKg[1]).Int(open);
    return s.RealOrNull(fuelOnBoardKg).RealOrNull(fuelOnBoardKg).Int(flight).Done();
}

long long FlightDatabase::AddExceedance(long long flight, const Exceedance& e, long long startMs) {
    SqlStatement s(db_,
                "INSERT INTO exceedances(flight, engine, quantity, level, start_ms, extreme) VALUES(?, ?, ?, ?, ?, ?)");
    if (!s.Int(flight).Int(e.engine).Text(QuantityName(e.quantity)).Text(LevelName(e.level)).Int(startMs)
             .Real(e.extreme).Done())
        return -1;
    return sqlite3_last_insert_rowid(db_);
}

bool FlightDatabase::EndExceedance(long long row, long long endMs, double extreme) {
    SqlStatement s(db_, "UPDATE exceedances SET end_ms = ?, extreme = ? WHERE id = ?");
    return s.Int(endMs).Real(extreme).Int(row).Done();
}

bool FlightDatabase::SetExtreme(long long row, double extreme) {
    SqlStatement s(Kept(kSetExtreme));
    return s.Real(extreme).Int(row).Done();
}

bool FlightDatabase::EndOpenExceedances(long long flight, long long endMs) {
    SqlStatement s(db_, "UPDATE exceedances SET end_ms = ? WHERE flight = ? AND end_ms IS NULL");
    return s.Int(endMs).Int(flight).Done();
}

std::string FlightDatabase::LastError() const { return Message(db_); }
