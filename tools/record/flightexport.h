// The recorded flights as the web server hands them out, read from the database on a connection of
// each request's own (WAL lets it read while the recorder writes). A flight is named by its id in
// decimal digits; any other name (a sign, a leading zero, more than fits) is no flight.
#pragma once

#include <string>

// The first line of a flight's CSV, which a replay of it expects word for word (without the line end).
constexpr const char* kFlightCsvHeader =
    "time,engine1_fuel_flow_kgph,engine1_oil_pressure_psi,engine1_oil_temperature_c,engine1_running,"
    "engine2_fuel_flow_kgph,engine2_oil_pressure_psi,engine2_oil_temperature_c,engine2_running,paused";

// /flights.json: every flight, newest first, e.g. [{"id":3,"station":"sim1","source":"xplane",
// "start":"...Z","end":"...Z","duration_s":1834.2,"fuel_used_kg":[102.5,101.9],
// "exceedances":{"caution":1,"warning":0}}]; "[]" when nothing is recorded yet. dir as for the recorder.
std::string FlightsJson(const std::string& dir);
// Whether the flight named id is recorded.
bool HasFlight(const std::string& dir, const std::string& id);
// The flight's summary as in FlightsJson, its exceedances listed instead of counted, oldest first:
// "exceedances":[{"engine":2,"quantity":"oil_pressure_psi","level":"warning","start":"...Z",
// "end":"...Z","extreme":10.0}], end null while one lasts. False when there is no such flight.
bool FlightJson(const std::string& dir, const std::string& id, std::string& json);
// The flight's samples, a line a second, under the header
// time,engine1_fuel_flow_kgph,...,engine2_running,paused. False when there is no such flight.
bool FlightCsv(const std::string& dir, const std::string& id, std::string& csv);
