// Reading a recorded flight's CSV: strict, since a file may come from anywhere, and every refusal names
// the line and what is wrong with it.
#include "sources/replayfile.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/printable.h"
#include "base/utctime.h"
#include "engine/aircraft.h"
#include "engine/flightcsv.h"
#include "engine/fuel.h"
#include "engine/limits.h"

namespace {

constexpr std::size_t kColumns = 10;  // without the aircraft column
constexpr const char* kTimeForm = "2026-12-13T10:00:01.000Z";

// A field of the file as it may be shown: escaped, and cut short when long.
std::string Quoted(const std::string& field) {
    constexpr std::size_t kShown = 40;
    if (field.size() <= kShown) return "\"" + PrintableBytes(field) + "\"";
    return "\"" + PrintableBytes(field.data(), kShown) + "...\"";
}

class LineReader {
public:
    LineReader(std::size_t line, std::string& error) : line_(line), error_(error) {}

    bool Fail(const std::string& what) {
        error_ = "line " + std::to_string(line_) + ": " + what;
        return false;
    }

    bool Number(const std::string& field, const char* name, const DialScale& scale, double& out) {
        const char* end = field.data() + field.size();
        const auto parsed = std::from_chars(field.data(), end, out);
        const bool outOfRange = parsed.ec == std::errc::result_out_of_range;
        if (field.empty() || parsed.ptr != end || (parsed.ec != std::errc() && !outOfRange))
            return Fail(std::string(name) + " " + Quoted(field) + " is not a number");
        if (outOfRange) return Fail(std::string(name) + " " + Quoted(field) + " is out of a number's range");
        if (!std::isfinite(out))
            return Fail(std::string(name) + " " + Quoted(field) + " is not a finite number");
        if (!scale.Sane(out)) return Fail(std::string(name) + " " + Quoted(field) + " is far beyond the dial's scale");
        return true;
    }

    bool Flag(const std::string& field, const char* name, bool& out) {
        if (field == "true" || field == "false") {
            out = field == "true";
            return true;
        }
        return Fail(std::string(name) + " " + Quoted(field) + " is not true or false");
    }

private:
    std::size_t line_;
    std::string& error_;
};

// The fields of a line; with the aircraft column, everything after the tenth comma is that one field.
std::vector<std::string> Split(const std::string& line, bool aircraft) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        if (aircraft && fields.size() == kColumns) {
            fields.push_back(line.substr(from));
            return fields;
        }
        const std::size_t comma = line.find(',', from);
        fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos || fields.size() > kColumns) return fields;
        from = comma + 1;
    }
}

// The aircraft column's field: as written when it holds no comma or quote, else whole in double quotes
// with each quote inside doubled; the cell's guard against spreadsheets and the name's escapes undone.
bool AircraftField(const std::string& field, std::string& out, std::string& what) {
    if (field.empty() || field[0] != '"') {
        if (field.find_first_of(",\"") != std::string::npos) {
            what = "aircraft " + Quoted(field) + " holds a comma or a quote outside double quotes";
            return false;
        }
        out = AircraftBytes(SpreadsheetCellText(field));
        return true;
    }
    std::string text;
    for (std::size_t i = 1; i < field.size(); ++i) {
        if (field[i] != '"') {
            text += field[i];
        } else if (i + 1 < field.size() && field[i + 1] == '"') {
            text += '"';
            ++i;
        } else if (i + 1 == field.size()) {
            out = AircraftBytes(SpreadsheetCellText(text));
            return true;
        } else {
            break;
        }
    }
    what = "aircraft " + Quoted(field) + " is not closed by a double quote at the line's end";
    return false;
}

// The fuel on board column's field: empty for none, else kilograms a tank could hold.
bool FuelField(const std::string& field, double& out, std::string& what) {
    out = std::numeric_limits<double>::quiet_NaN();
    if (field.empty()) return true;
    const char* end = field.data() + field.size();
    const auto parsed = std::from_chars(field.data(), end, out);
    if (parsed.ec != std::errc() || parsed.ptr != end) {
        what = std::string(kFlightCsvFuelColumn) + " " + Quoted(field) + " is not a number";
        return false;
    }
    // As a source's quantity is checked, against the capacity taken where no profile gives one.
    if (!(out >= 0.0 && out <= fuel::kMostTimesCapacity * fuel::kUnknownTanksKg)) {
        what = std::string(kFlightCsvFuelColumn) + " " + Quoted(field) + " is no fuel quantity a tank could hold";
        return false;
    }
    return true;
}

// Line number of the file into sample; previous: the sample of the line before, null for the first.
// aircraft: the file has the aircraft column; fuel: the fuel on board column too, after it.
bool ParseSample(std::string line, std::size_t number, bool aircraft, bool fuel, const ReplaySample* previous,
                 ReplaySample& sample, std::string& error) {
    LineReader reader(number, error);
    if (fuel) {
        // The last field holds no comma, so it is cut off first: the aircraft's may hold them.
        const std::size_t comma = line.rfind(',');
        if (comma == std::string::npos) return reader.Fail("1 column where the header has " + std::to_string(kColumns + 2));
        std::string what;
        if (!FuelField(line.substr(comma + 1), sample.fuelOnBoardKg, what)) return reader.Fail(what);
        line.erase(comma);
    }
    const std::vector<std::string> f = Split(line, aircraft);
    const std::size_t columns = aircraft ? kColumns + 1 : kColumns;
    if (f.size() != columns)
        return reader.Fail((f.size() > columns ? std::string("more than ") + std::to_string(columns)
                                               : std::to_string(f.size())) +
                           (f.size() == 1 ? " column" : " columns") + " where the header has " + std::to_string(columns));
    if (!UtcMsFromText(f[0], sample.ms))
        return reader.Fail("time " + Quoted(f[0]) + " is not ISO 8601 UTC with milliseconds, like " + kTimeForm);
    if (previous && sample.ms <= previous->ms)
        return reader.Fail("time " + f[0] + (sample.ms == previous->ms ? " is the same as" : " is earlier than") +
                           " line " + std::to_string(number - 1) + "'s");
    static const char* const kNames[2][4] = {
        {"engine1_fuel_flow_kgph", "engine1_oil_pressure_psi", "engine1_oil_temperature_c", "engine1_running"},
        {"engine2_fuel_flow_kgph", "engine2_oil_pressure_psi", "engine2_oil_temperature_c", "engine2_running"}};
    for (int e = 0; e < 2; ++e) {
        const std::size_t at = 1 + 4 * static_cast<std::size_t>(e);
        if (!reader.Number(f[at], kNames[e][0], limits::kFuelFlowScale, sample.fuelFlowKgph[e]) ||
            !reader.Number(f[at + 1], kNames[e][1], limits::kOilPressureScale, sample.oilPressurePsi[e]) ||
            !reader.Number(f[at + 2], kNames[e][2], limits::kOilTemperatureScale, sample.oilTemperatureC[e]) ||
            !reader.Flag(f[at + 3], kNames[e][3], sample.running[e]))
            return false;
    }
    if (!reader.Flag(f[9], "paused", sample.paused)) return false;
    std::string what;
    if (aircraft && !AircraftField(f[kColumns], sample.aircraft, what)) return reader.Fail(what);
    return true;
}

}  // namespace

bool ParseReplayCsv(const std::string& text, std::vector<ReplaySample>& samples, std::string& error) {
    samples.clear();
    if (text.empty()) {
        error = "line 1: the file is empty; a recorded flight begins with the header " + std::string(kFlightCsvHeader);
        return false;
    }
    std::size_t from = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::size_t number = 0;
    std::size_t emptySince = 0;  // the first of the empty lines just read, 0: none; only the file's end may follow
    bool aircraft = false;       // the header ends with the aircraft column
    bool fuel = false;           // and the fuel on board column after it
    // Line by line, so a file of nothing but line ends costs no more than its size.
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1) {
            const std::string withAircraft = std::string(kFlightCsvHeader) + "," + kFlightCsvAircraftColumn;
            fuel = line == withAircraft + "," + kFlightCsvFuelColumn;
            aircraft = fuel || line == withAircraft;
            if (line != kFlightCsvHeader && !aircraft) {
                error = "line 1: not the header of a recorded flight, which is " + std::string(kFlightCsvHeader);
                return false;
            }
            continue;
        }
        if (line.empty()) {
            if (emptySince == 0) emptySince = number;
            continue;
        }
        ReplaySample sample;
        if (emptySince != 0) error = "line " + std::to_string(emptySince) + ": empty line between samples";
        if (emptySince != 0 || !ParseSample(line, number, aircraft, fuel, samples.empty() ? nullptr : &samples.back(), sample, error)) {
            samples.clear();
            return false;
        }
        samples.push_back(sample);
    }
    if (number == 0) {
        error = "line 1: not the header of a recorded flight, which is " + std::string(kFlightCsvHeader);
        return false;
    }
    if (samples.empty()) {
        error = "line 2: no samples after the header";
        return false;
    }
    return true;
}

bool ReadReplayFile(const std::string& path, std::vector<ReplaySample>& samples, std::string& error) {
    samples.clear();
    const std::string name = PrintableBytes(path);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec) {
        error = name + ": cannot read it: " + ec.message();
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = name + ": not a regular file";
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMostReplayBytes) {
        error = name + ": larger than " + std::to_string(kMostReplayBytes >> 20) + " MiB, more than a recorded flight";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) {
        error = name + ": cannot open it";
        return false;
    }
    // One byte more than the size asked tells a file that grew since, which is checked again.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        error = name + ": cannot read it";
        return false;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > size) {
        error = name + ": it changed while it was read";
        return false;
    }
    if (!ParseReplayCsv(text, samples, error)) {
        error = name + ": " + error;
        return false;
    }
    return true;
}
