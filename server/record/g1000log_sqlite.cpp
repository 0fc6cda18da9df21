// A recorded flight's data log read from the flights database a piece at a time.
#include <cmath>

#include "platform/localtime.h"
#include "server/record/flightreader.h"
#include "server/record/g1000log.h"

namespace {

// A piece's rows: some 80 KiB, a few milliseconds' reading.
constexpr int kPieceRows = 800;

// The samples after the last one read, by name; a time that is not a whole number (which only a foreign
// writer could store) is left out, as it cannot be placed.
constexpr const char* kSamplesSql =
    "SELECT time_ms, engine1_fuel_flow_kgph, engine1_oil_pressure_psi, engine1_oil_temperature_c,"
    " engine2_fuel_flow_kgph, engine2_oil_pressure_psi, engine2_oil_temperature_c FROM samples"
    " WHERE flight = ? AND typeof(time_ms) = 'integer' AND time_ms > ? ORDER BY time_ms LIMIT ?";

long long FloorDiv(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

FlightRead OpenG1000Log(const std::string& dir, const std::string& name, const std::string& version,
                        G1000LogCursor& cursor, std::string& error) {
    cursor = G1000LogCursor{};
    cursor.dir = dir;
    cursor.id = FlightIdOf(name);
    cursor.afterMs = LLONG_MIN;
    if (cursor.id == 0) return FlightRead::NotFound;
    FlightsReader reader(dir);
    const std::string sql = std::string("SELECT station, ") + reader.AircraftColumn() + " FROM flights WHERE id = ?";
    FlightsQuery flight(reader, sql);
    const bool found = flight.Int(cursor.id).Row();
    if (found) {
        cursor.head = G1000LogHead(flight.TextAt(1), flight.TextAt(0), version);
        FlightsQuery probe(reader, kSamplesSql);  // the table is there and can be read from
    }
    error = reader.Error();
    return reader.Outcome(found);
}

bool NextG1000Log(G1000LogCursor& cursor, std::string& log, std::string& error) {
    FlightsReader reader(cursor.dir);
    if (reader.Absent()) reader.Fail("the database is gone");
    FlightsQuery samples(reader, kSamplesSql);
    samples.Int(cursor.id).Int(cursor.afterMs).Int(kPieceRows);
    const std::size_t before = log.size();
    if (!cursor.started) log += cursor.head;
    long long afterMs = cursor.afterMs, lastSecond = cursor.lastSecond;
    while (samples.Row()) {
        G1000Sample s;
        s.ms = ClampedFlightMs(samples.IntAt(0));
        afterMs = samples.IntAt(0);
        for (int e = 0; e < 2; ++e) {
            s.fuelFlowKgph[e] = samples.RealAt(1 + 3 * e);
            s.oilPressurePsi[e] = samples.RealAt(2 + 3 * e);
            s.oilTemperatureC[e] = samples.RealAt(3 + 3 * e);
        }
        const long long second = FloorDiv(s.ms, 1000);
        if (second == lastSecond) continue;
        lastSecond = second;
        AppendG1000Row(log, s, plat::UtcOffsetSeconds(second));
    }
    if (reader.Failed()) {
        error = reader.Error();
        log.resize(before);
        return false;
    }
    cursor.started = true;
    cursor.afterMs = afterMs;
    cursor.lastSecond = lastSecond;
    return true;
}
