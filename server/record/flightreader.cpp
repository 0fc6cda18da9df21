// The flights database's read-only connection: opened only where the file is ours to read.
#include "server/record/flightreader.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "server/record/flightmarks.h"
#include "server/record/recorder.h"

FlightsReader::FlightsReader(const std::string& dir) {
    const std::filesystem::path path = std::filesystem::path(dir.empty() ? DefaultRecordDir() : dir) / kFlightsFileName;
    std::error_code code;
    const bool there = std::filesystem::exists(path, code);
    if (code) {
        Fail(code.message());
        return;
    }
    if (!there) {
        absent_ = true;
        return;
    }
    if (sqlite3_open_v2(path.string().c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        Fail(db_ ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 2000);
    // Another program's file, or a newer server's, is not read as flights; a file just made and not
    // yet given its tables holds none; a damaged one fails at its first read with SQLite's own reason.
    std::string why;
    const FlightsFile kind = InspectFlightsDatabase(db_, why);
    aircraft_ = HasAircraftColumns(kind);
    fuel_ = HasFuelColumns(kind);
    switch (kind) {
        case FlightsFile::Ours:
        case FlightsFile::OursUnmarked:
        case FlightsFile::OursOlder:
        case FlightsFile::OursSecond: break;
        case FlightsFile::Unreadable: break;
        case FlightsFile::Empty: absent_ = true; break;
        case FlightsFile::Foreign:
        case FlightsFile::Newer: Fail(why); break;
    }
}

long long ClampedFlightMs(long long ms) {
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    const long long first = std::chrono::duration_cast<milliseconds>(system_clock::duration::min()).count() + 1;
    const long long last = std::chrono::duration_cast<milliseconds>(system_clock::duration::max()).count() - 1;
    return std::clamp(ms, first, last);
}

long long FlightIdOf(const std::string& name) {
    long long id = 0;
    if (name.empty() || name.size() > 19 || name[0] == '0') return 0;
    const char* last = name.data() + name.size();
    const auto parsed = std::from_chars(name.data(), last, id);
    return parsed.ec == std::errc() && parsed.ptr == last && id > 0 ? id : 0;
}
