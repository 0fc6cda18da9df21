// The recorded flights as the web server hands them out, read from the database on a connection of
// each request's own (WAL lets it read while the recorder writes).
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
// name "ID.csv": that flight's samples, a line a second, under the header
// time,engine1_fuel_flow_kgph,...,engine2_running,paused. False when there is no such flight.
bool FlightCsv(const std::string& dir, const std::string& name, std::string& csv);
