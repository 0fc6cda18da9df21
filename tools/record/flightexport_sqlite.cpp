// Read-only queries of the flights database.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/utctime.h"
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

// A stored time within what the system clock holds (years 1677 to 2262 where it counts nanoseconds), so a
// damaged row reads as a wrong time rather than overflowing.
long long Clamped(long long ms) {
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    const long long first = std::chrono::duration_cast<milliseconds>(system_clock::duration::min()).count() + 1;
    const long long last = std::chrono::duration_cast<milliseconds>(system_clock::duration::max()).count() - 1;
    return std::clamp(ms, first, last);
}

std::string Utc(long long ms) {
    return UtcMsText(Clamped(ms));
}

// The columns SummaryAt reads, first in a flight's SELECT.
constexpr const char* kSummary = "id, station, source, start_ms, end_ms, duration_s, fuel_used_kg1, fuel_used_kg2";

nlohmann::ordered_json SummaryAt(const SqlStatement& row) {
    return {{"id", row.IntAt(0)},
            {"station", row.TextAt(1)},
            {"source", row.TextAt(2)},
            {"start", Utc(row.IntAt(3))},
            {"end", Utc(row.IntAt(4))},
            {"duration_s", OneDecimal(row.RealAt(5))},
            {"fuel_used_kg", {OneDecimal(row.RealAt(6)), OneDecimal(row.RealAt(7))}}};
}

// The id a name gives, or 0: decimal digits alone, without a leading zero, within a rowid's range.
long long IdOf(const std::string& name) {
    long long id = 0;
    if (name.empty() || name.size() > 19 || name[0] == '0') return 0;
    const char* last = name.data() + name.size();
    const auto parsed = std::from_chars(name.data(), last, id);
    return parsed.ec == std::errc() && parsed.ptr == last && id > 0 ? id : 0;
}

// A sample's time as Utc gives it, its date taken from the last sample's when the day is the same: a
// long flight's CSV is mostly times.
class SampleTimes {
public:
    void Append(std::string& out, long long stored) {
        const long long ms = Clamped(stored);
        const long long day = ms >= 0 ? ms / kDayMs : (ms - kDayMs + 1) / kDayMs;
        if (date_.empty() || day != day_) {
            day_ = day;
            const std::string whole = Utc(ms);
            const bool usual = whole.size() == 24 && whole[10] == 'T';  // a year of four digits
            date_ = usual ? whole.substr(0, 11) : std::string();      // "2026-12-13T"
            if (!usual) {
                out += whole;
                return;
            }
        }
        const long long inDay = ms - day * kDayMs;
        char text[32] = {};
        const int parts[4] = {static_cast<int>(inDay / 3600000), static_cast<int>(inDay / 60000 % 60),
                              static_cast<int>(inDay / 1000 % 60), static_cast<int>(inDay % 1000)};
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", parts[0], parts[1], parts[2], parts[3]);
        out += date_;
        out += text;
        out += 'Z';
    }

private:
    static constexpr long long kDayMs = 86400000;
    long long day_ = 0;
    std::string date_;
};

bool Recorded(const Reader& reader, long long id) {
    SqlStatement flight(reader.db(), "SELECT id FROM flights WHERE id = ?");
    return id > 0 && flight.Int(id).Row();
}

}  // namespace

std::string FlightsJson(const std::string& dir) {
    Reader reader(dir);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    SqlStatement flights(reader.db(),
                         (std::string("SELECT ") + kSummary +
                          ", (SELECT COUNT(*) FROM exceedances WHERE flight = flights.id AND level = 'caution'),"
                          " (SELECT COUNT(*) FROM exceedances WHERE flight = flights.id AND level = 'warning')"
                          " FROM flights ORDER BY start_ms DESC, id DESC")
                             .c_str());
    while (flights.Row()) {
        nlohmann::ordered_json flight = SummaryAt(flights);
        flight["exceedances"] = {{"caution", flights.IntAt(8)}, {"warning", flights.IntAt(9)}};
        out.push_back(std::move(flight));
    }
    return JsonText(out);
}

bool HasFlight(const std::string& dir, const std::string& id) { return Recorded(Reader(dir), IdOf(id)); }

bool FlightJson(const std::string& dir, const std::string& name, std::string& json) {
    const long long id = IdOf(name);
    if (id == 0) return false;
    Reader reader(dir);
    SqlStatement flight(reader.db(), (std::string("SELECT ") + kSummary + " FROM flights WHERE id = ?").c_str());
    if (!flight.Int(id).Row()) return false;
    nlohmann::ordered_json out = SummaryAt(flight);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    SqlStatement rows(reader.db(),
                      "SELECT engine, quantity, level, start_ms, end_ms, extreme FROM exceedances WHERE flight = ?"
                      " ORDER BY start_ms, id");
    rows.Int(id);
    while (rows.Row()) {
        list.push_back({{"engine", rows.IntAt(0)},
                        {"quantity", rows.TextAt(1)},
                        {"level", rows.TextAt(2)},
                        {"start", Utc(rows.IntAt(3))},
                        {"end", rows.IsNull(4) ? nlohmann::ordered_json() : nlohmann::ordered_json(Utc(rows.IntAt(4)))},
                        {"extreme", OneDecimal(rows.RealAt(5))}});
    }
    out["exceedances"] = std::move(list);
    json = JsonText(out);
    return true;
}

bool FlightCsv(const std::string& dir, const std::string& name, std::string& csv) {
    const long long id = IdOf(name);
    Reader reader(dir);
    if (!Recorded(reader, id)) return false;
    csv = std::string(kFlightCsvHeader) + "\n";
    SqlStatement samples(reader.db(),
                  "SELECT time_ms, engine1_fuel_flow_kgph, engine1_oil_pressure_psi, engine1_oil_temperature_c,"
                  " engine1_running, engine2_fuel_flow_kgph, engine2_oil_pressure_psi, engine2_oil_temperature_c,"
                  " engine2_running, paused FROM samples WHERE flight = ? ORDER BY time_ms");
    samples.Int(id);
    SampleTimes times;
    while (samples.Row()) {
        times.Append(csv, samples.IntAt(0));
        for (int e = 0; e < 2; ++e) {
            for (int c = 1; c <= 3; ++c) {
                csv += ',';
                csv += OneDecimalText(samples.RealAt(4 * e + c));
            }
            csv += samples.IntAt(4 * e + 4) ? ",true" : ",false";
        }
        csv += samples.IntAt(9) ? ",true\n" : ",false\n";
    }
    return true;
}
