// kovex-server's flight recorder: flights, their samples and exceedances kept in a SQLite database,
// written on a thread of its own so a slow or full disk never holds up the server's turn.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "server/mqtt/mqttpayload.h"
#include "engine/judge.h"

struct RecordSettings {
    std::string dir;      // empty: DefaultRecordDir()
    std::string station;  // empty: this machine's name
};

// $XDG_DATA_HOME/kovexfuel, or ~/.local/share/kovexfuel when that is not set.
std::string DefaultRecordDir();

// Seconds since 1970 (UTC) as the milliseconds the records keep.
inline long long RecordMs(double seconds) { return std::llround(seconds * 1000.0); }

// What the recorder is told, in the order it happened; times in milliseconds since 1970, UTC.
struct RecordItem {
    enum class Kind { Begin, Sample, ExceedanceStarts, ExceedanceEnds, End } kind;
    long long ms;
    std::string station;  // whose flight: empty for this server's own (RecordSettings.station)
    std::string source;  // Begin and Sample: "model", "fsuipc", "xplane" or "flightgear"
    MqttReading reading;   // Sample
    double fuelUsedKg[2];  // Sample: the flight's so far
    Exceedance exceedance;  // ExceedanceStarts and ExceedanceEnds
    // Sample: the flight's exceedances counting, each with its extreme so far, so a flight ended at this
    // sample (however it ends, a killed server's too) keeps each one's farthest value.
    std::vector<Exceedance> lasting;
    std::string aircraft;  // Begin: AircraftLabel of the aircraft flown, "" when the source names none
    EngineLimits limits;   // Begin: the limits the flight is judged by
};

// Opens the database now, closing the flights an earlier server left open, and starts the writer. A
// database that cannot be opened (a folder that cannot be made, another server's lock, another program's
// file) is said now in one line and tried again every few seconds, never an error. False with the
// reason when this build cannot record.
bool StartRecorder(const RecordSettings& settings, std::string& error);
// Queues one item; only copies it.
void OfferRecord(const RecordItem& item);
// Writes what is queued, closes the database and joins the thread; safe when never started.
void StopRecorder();
