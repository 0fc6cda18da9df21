// A recorded flight as the server's CSV export writes it (/flights/ID.csv), read whole and checked line
// by line before anything of it is played.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

// One line of the file, in the units the export writes.
struct ReplaySample {
    long long ms = 0;  // since 1970, UTC
    double fuelFlowKgph[2] = {};
    double oilPressurePsi[2] = {};
    double oilTemperatureC[2] = {};
    bool running[2] = {};
    bool paused = false;
    // The aircraft column's name as the simulator gave it: the cell's guard against spreadsheets dropped
    // (SpreadsheetCellText) and the export's escapes turned back into bytes (AircraftBytes), so naming it
    // again through AircraftText gives the recorded name; empty when the file has no such column or the
    // line names none.
    std::string aircraft;
    // The fuel on board column's kilograms; NaN when the file has no such column or the line leaves it empty.
    double fuelOnBoardKg = std::numeric_limits<double>::quiet_NaN();
};

// 32 MiB: a line a second for about three days of flying; anything larger is no recorded flight.
constexpr std::size_t kMostReplayBytes = 32u << 20;

// The samples of a whole file's text: the export's header, then lines of ten columns with times in
// ISO 8601 UTC with milliseconds (2026-12-13T10:00:01.000Z), each later than the one before, numbers
// with a full stop within reach of their dial's scale, and true or false; or the same header and lines
// ending in the aircraft column (as written, or in double quotes with each quote doubled), or in it and the
// fuel on board column (kilograms, at least 0, or empty for none). Line ends "\n" or "\r\n";
// a UTF-8 byte-order mark and empty lines at the end are let through. False, with "line N: what is
// wrong" in error (any of the file's bytes quoted escaped), for anything else or no sample at all.
bool ParseReplayCsv(const std::string& text, std::vector<ReplaySample>& samples, std::string& error);

// The same for the file at path: error begins with the path, and also tells when the file cannot be
// read, is no regular file or is larger than kMostReplayBytes.
bool ReadReplayFile(const std::string& path, std::vector<ReplaySample>& samples, std::string& error);
