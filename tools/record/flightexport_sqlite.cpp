// Read-only queries of the flights database.
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "tools/json/jsontext.h"

#include "tools/mqtt/mqttpayload.h"
#include "tools/record/flightexport.h"
#include "tools/record/recorder.h"
#include "tools/record/sqlstatement.h"

namespace {

// A read-only connection, closed when it goes; null when there is no database yet.
class Reader {
public:
    explicit Reader(const std::string& dir) {
        const std::string path =
            (std::filesystem::path(dir.empty() ? DefaultRecordDir() : dir) / "flights.sqlite").string();
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        if (db_) sqlite3_busy_timeout(db_, 2000);
    }
    ~Reader() { sqlite3_close_v2(db_); }
    sqlite3* db() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

std::string Utc(long long ms) {
    return UtcText(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
}

}  // namespace

std::string FlightsJson(const std::string& dir) {
    Reader reader(dir);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    SqlStatement flights(reader.db(),
                  "SELECT id, station, source, start_ms, end_ms, duration_s, fuel_used_kg1, fuel_used_kg2,"
                  " (SELECT COUNT(*) FROM exceedances WHERE flight = flights.id AND level = 'caution'),"
                  " (SELECT COUNT(*) FROM exceedances WHERE flight = flights.id AND level = 'warning')"
                  " FROM flights ORDER BY start_ms DESC, id DESC");
    while (flights.Row()) {
        out.push_back({{"id", flights.IntAt(0)},
                       {"station", flights.TextAt(1)},
                       {"source", flights.TextAt(2)},
                       {"start", Utc(flights.IntAt(3))},
                       {"end", Utc(flights.IntAt(4))},
                       {"duration_s", OneDecimal(flights.RealAt(5))},
                       {"fuel_used_kg", {OneDecimal(flights.RealAt(6)), OneDecimal(flights.RealAt(7))}},
                       {"exceedances", {{"caution", flights.IntAt(8)}, {"warning", flights.IntAt(9)}}}});
    }
    return JsonText(out);
}

bool FlightCsv(const std::string& dir, const std::string& name, std::string& csv) {
    const std::string suffix = ".csv";
    if (name.size() <= suffix.size() || name.size() > 19 + suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    long long id = 0;
    const char* last = name.data() + name.size() - suffix.size();
    const auto parsed = std::from_chars(name.data(), last, id);
    if (parsed.ec != std::errc() || parsed.ptr != last || id <= 0 || name[0] == '0') return false;
    Reader reader(dir);
    SqlStatement flight(reader.db(), "SELECT id FROM flights WHERE id = ?");
    if (!flight.Int(id).Row()) return false;
    csv = std::string(kFlightCsvHeader) + "\n";
    SqlStatement samples(reader.db(),
                  "SELECT time_ms, engine1_fuel_flow_kgph, engine1_oil_pressure_psi, engine1_oil_temperature_c,"
                  " engine1_running, engine2_fuel_flow_kgph, engine2_oil_pressure_psi, engine2_oil_temperature_c,"
                  " engine2_running, paused FROM samples WHERE flight = ? ORDER BY time_ms");
    samples.Int(id);
    while (samples.Row()) {
        csv += Utc(samples.IntAt(0));
        for (int e = 0; e < 2; ++e) {
            for (int c = 1; c <= 3; ++c) {
                csv += ',' + OneDecimalText(samples.RealAt(4 * e + c));
            }
            csv += samples.IntAt(4 * e + 4) ? ",true" : ",false";
        }
        csv += samples.IntAt(9) ? ",true\n" : ",false\n";
    }
    return true;
}
