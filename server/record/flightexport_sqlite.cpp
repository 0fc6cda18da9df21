// Read-only queries of the flights database, each failure of SQLite kept as the reason it cannot be read.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/utctime.h"
#include "base/jsontext.h"
#include "engine/flightcsv.h"

#include "server/mqtt/mqttpayload.h"
#include "server/record/flightexport.h"
#include "server/record/flightreader.h"
#include "server/record/limitsjson.h"
#include "server/record/recorder.h"
#include "server/record/sqlstatement.h"

namespace {

// A CSV piece's lines: some 64 KiB, a few milliseconds' reading.
constexpr int kPieceRows = 800;

std::string Utc(long long ms) {
    return UtcMsText(ClampedFlightMs(ms));
}

// The columns SummaryAt reads, first in a flight's SELECT; kSummaryColumns of them.
std::string Summary(const FlightsReader& reader) {
    return std::string("id, station, source, start_ms, end_ms, duration_s, fuel_used_kg1, fuel_used_kg2, ") +
           reader.AircraftColumn() + ", " + reader.FuelColumn("fuel_on_board_start_kg") + ", " +
           reader.FuelColumn("fuel_on_board_end_kg");
}
constexpr int kSummaryColumns = 11;

nlohmann::ordered_json RealOrNull(const FlightsQuery& row, int column) {
    return row.IsNull(column) ? nlohmann::ordered_json() : nlohmann::ordered_json(OneDecimal(row.RealAt(column)));
}

nlohmann::ordered_json SummaryAt(const FlightsQuery& row) {
    return {{"id", row.IntAt(0)},
            {"station", row.TextAt(1)},
            {"source", row.TextAt(2)},
            {"aircraft", row.IsNull(8) ? nlohmann::ordered_json() : nlohmann::ordered_json(row.TextAt(8))},
            {"start", Utc(row.IntAt(3))},
            {"end", Utc(row.IntAt(4))},
            {"duration_s", OneDecimal(row.RealAt(5))},
            {"fuel_used_kg", {OneDecimal(row.RealAt(6)), OneDecimal(row.RealAt(7))}},
            {"fuel_on_board_kg", {RealOrNull(row, 9), RealOrNull(row, 10)}}};
}

// A flight's stored limits as handed out: the printed ones where none are stored (a flight of the first
// layout, or whose source gave none), or where what is stored is not LimitsJson's shape.
nlohmann::ordered_json StoredLimits(const FlightsQuery& row, int column) {
    using Json = nlohmann::ordered_json;
    if (!row.IsNull(column)) {
        Json stored = Json::parse(row.TextAt(column), nullptr, false);
        const auto sound = [&stored] {
            if (!stored.is_object() || stored.size() != 3) return false;
            for (const Quantity q : kQuantities) {
                const auto it = stored.find(QuantityName(q));
                if (it == stored.end() || !it->is_object()) return false;
                const auto origin = it->find("origin");
                const auto bands = it->find("bands");
                if (origin == it->end() || !origin->is_string() || bands == it->end() || !bands->is_array()) return false;
            }
            return true;
        };
        if (sound()) return stored;
    }
    return LimitsJson(PrintedEngineLimits());
}

// A CSV field: as it is, or in double quotes (each quote doubled) where it holds a comma, a quote or a
// line break.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Appends a sample's time as Utc gives it, its date taken from the last sample's when the day is the
// same: a long flight's CSV is mostly times.
void AppendTime(FlightCsvCursor& cursor, std::string& out, long long stored) {
    constexpr long long kDayMs = 86400000;
    const long long ms = ClampedFlightMs(stored);
    const long long day = ms >= 0 ? ms / kDayMs : (ms - kDayMs + 1) / kDayMs;
    if (cursor.date.empty() || day != cursor.day) {
        cursor.day = day;
        const std::string whole = Utc(ms);
        const bool usual = whole.size() == 24 && whole[10] == 'T';  // a year of four digits
        cursor.date = usual ? whole.substr(0, 11) : std::string();  // "2026-12-13T"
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
    out += cursor.date;
    out += text;
    out += 'Z';
}

bool Recorded(FlightsReader& reader, long long id) {
    FlightsQuery flight(reader, "SELECT id FROM flights WHERE id = ?");
    return id > 0 && flight.Int(id).Row();
}

// The flight's aircraft as its CSV's aircraft column gives it on each line, guarded against spreadsheets;
// false when it is not recorded.
bool CsvAircraft(FlightsReader& reader, long long id, std::string& field) {
    FlightsQuery flight(reader, std::string("SELECT ") + reader.AircraftColumn() + " FROM flights WHERE id = ?");
    if (id <= 0 || !flight.Int(id).Row()) return false;
    field = CsvField(SpreadsheetCell(flight.TextAt(0)));
    return true;
}

// The samples of a piece, from the first (when first) or after the last one written; times that are not
// whole numbers (which only a foreign writer could store) are left out, as they cannot be placed.
std::string SamplesSql(const FlightsReader& reader, bool first) {
    return std::string("SELECT time_ms, engine1_fuel_flow_kgph, engine1_oil_pressure_psi, engine1_oil_temperature_c,"
                       " engine1_running, engine2_fuel_flow_kgph, engine2_oil_pressure_psi, engine2_oil_temperature_c,"
                       " engine2_running, paused, ") + reader.FuelColumn("fuel_on_board_kg") +
           " FROM samples WHERE flight = ? AND typeof(time_ms) = 'integer'" +
           (first ? "" : " AND time_ms > ?") + " ORDER BY time_ms LIMIT ?";
}

}  // namespace

FlightRead FlightsJson(const std::string& dir, const FlightsPage& page, std::string& json, long long& next,
                       std::string& error) {
    FlightsReader reader(dir);
    json = "[]";
    next = 0;
    long long last = 0;
    std::string sql = "SELECT " + Summary(reader) +
                      ", (SELECT COUNT(*) FROM exceedances WHERE flight = flights.id AND level = 'caution'),"
                      " (SELECT COUNT(*) FROM exceedances WHERE flight = flights.id AND level = 'warning')"
                      " FROM flights WHERE 1";
    if (page.before > 0) sql += " AND id < ?";
    if (page.byStation) sql += " AND station = ?";
    if (page.byAircraft) sql += std::string(" AND ") + reader.AircraftColumn() + " = ?";
    sql += " ORDER BY id DESC LIMIT ?";
    FlightsQuery flights(reader, sql);
    if (page.before > 0) flights.Int(page.before);
    if (page.byStation) flights.Text(page.station);
    if (page.byAircraft) flights.Text(page.aircraft);
    flights.Int(page.limit + 1LL);  // one more tells whether older ones follow
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    while (flights.Row()) {
        if (static_cast<long long>(out.size()) == page.limit) {
            next = last;
            break;
        }
        last = flights.IntAt(0);
        nlohmann::ordered_json flight = SummaryAt(flights);
        flight["exceedances"] = {{"caution", flights.IntAt(kSummaryColumns)}, {"warning", flights.IntAt(kSummaryColumns + 1)}};
        out.push_back(std::move(flight));
    }
    error = reader.Error();
    if (reader.Failed()) {
        next = 0;
        return FlightRead::Unreadable;
    }
    json = JsonText(out);
    return FlightRead::Ok;
}

FlightRead HasFlight(const std::string& dir, const std::string& id, std::string& error) {
    const long long number = FlightIdOf(id);
    if (number == 0) return FlightRead::NotFound;
    FlightsReader reader(dir);
    const bool found = Recorded(reader, number);
    error = reader.Error();
    return reader.Outcome(found);
}

FlightRead FlightJson(const std::string& dir, const std::string& name, std::string& json, std::string& error) {
    const long long id = FlightIdOf(name);
    if (id == 0) return FlightRead::NotFound;
    FlightsReader reader(dir);
    FlightsQuery flight(reader,
                        "SELECT " + Summary(reader) + ", " + reader.LimitsColumn() + " FROM flights WHERE id = ?");
    const bool found = flight.Int(id).Row();
    nlohmann::ordered_json out;
    if (found) {
        out = SummaryAt(flight);
        out["limits"] = StoredLimits(flight, kSummaryColumns);
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        FlightsQuery rows(reader,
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
    }
    error = reader.Error();
    const FlightRead outcome = reader.Outcome(found);
    if (outcome == FlightRead::Ok) json = JsonText(out);
    return outcome;
}

FlightRead OpenFlightCsv(const std::string& dir, const std::string& name, FlightCsvCursor& cursor, std::string& error) {
    cursor = FlightCsvCursor{};
    cursor.dir = dir;
    cursor.id = FlightIdOf(name);
    if (cursor.id == 0) return FlightRead::NotFound;
    FlightsReader reader(dir);
    const bool found = CsvAircraft(reader, cursor.id, cursor.aircraft);
    if (found) {
        FlightsQuery probe(reader, SamplesSql(reader, false));  // the table is there and can be read from
    }
    error = reader.Error();
    return reader.Outcome(found);
}

bool NextFlightCsv(FlightCsvCursor& cursor, std::string& csv, std::string& error) {
    FlightsReader reader(cursor.dir);
    if (reader.Absent()) reader.Fail("the database is gone");
    FlightsQuery samples(reader, SamplesSql(reader, !cursor.started));
    samples.Int(cursor.id);
    if (cursor.started) samples.Int(cursor.afterMs);
    samples.Int(kPieceRows);
    const std::size_t before = csv.size();
    if (!cursor.started) {
        csv += kFlightCsvHeader;
        csv += ',';
        csv += kFlightCsvAircraftColumn;
        csv += ',';
        csv += kFlightCsvFuelColumn;
        csv += '\n';
    }
    while (samples.Row()) {
        cursor.afterMs = samples.IntAt(0);
        AppendTime(cursor, csv, cursor.afterMs);
        for (int e = 0; e < 2; ++e) {
            for (int c = 1; c <= 3; ++c) {
                csv += ',';
                csv += OneDecimalText(samples.RealAt(4 * e + c));
            }
            csv += samples.IntAt(4 * e + 4) ? ",true" : ",false";
        }
        csv += samples.IntAt(9) ? ",true," : ",false,";
        csv += cursor.aircraft;
        csv += ',';
        if (!samples.IsNull(10)) csv += OneDecimalText(samples.RealAt(10));
        csv += '\n';
    }
    if (reader.Failed()) {
        error = reader.Error();
        csv.resize(before);
        return false;
    }
    cursor.started = true;
    return true;
}
