// A recorded flight's CSV, as the flights' export writes it and a replay reads it back: its columns.
#pragma once

#include <string>

// The first line of a flight's CSV, which a replay of it expects word for word (without the line end).
constexpr const char* kFlightCsvHeader =
    "time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
    "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused";
// The column a flight's CSV ends with after those: the aircraft flown (AircraftLabel), empty when the source
// named none, in double quotes where it holds a comma, a quote or a line break. A replay reads files with
// and without it.
constexpr const char* kFlightCsvAircraftColumn = "aircraft";
// The column after it: the fuel on board in kg with one decimal, empty where the source gave none. A replay
// reads files with and without it.
constexpr const char* kFlightCsvFuelColumn = "fuel_on_board_kg";

// A cell of text as written, so that no spreadsheet takes it for a formula: a leading "'" before text that
// begins with '=', '+', '-', '@', a tab, a carriage return or "'" itself, unless it is a number ("-3.5",
// "+2", "1e5"), which stays one.
std::string SpreadsheetCell(const std::string& text);
// The text such a cell holds: its first "'" dropped. Inline, as a replay reads the cell without the engine.
inline std::string SpreadsheetCellText(const std::string& cell) {
    return !cell.empty() && cell[0] == '\'' ? cell.substr(1) : cell;
}
