// The recorder where the build has no SQLite (the Windows cross-build).
#include "server/record/flightexport.h"
#include "server/record/recorder.h"

std::string DefaultRecordDir() { return std::string(); }

// Always false, so the server learns at start that this build keeps no flights.
bool StartRecorder(const RecordSettings&, std::string& error) {
    error = "record: this build of kovex-server has no recording (built without SQLite); run the Linux server for it";
    return false;
}

void OfferRecord(const RecordItem&) {}

void StopRecorder() {}

// Reports Ok with an empty JSON array and next set to 0, so a flight listing comes back empty
// rather than failed.
FlightRead FlightsJson(const std::string&, const FlightsPage&, std::string& json, long long& next, std::string&) {
    json = "[]";
    next = 0;
    return FlightRead::Ok;
}

FlightRead HasFlight(const std::string&, const std::string&, std::string&) { return FlightRead::NotFound; }

FlightRead FlightJson(const std::string&, const std::string&, std::string&, std::string&) { return FlightRead::NotFound; }

// No flight exists here, so opening reports NotFound, and NextFlightCsv returns true without
// appending anything.
FlightRead OpenFlightCsv(const std::string&, const std::string&, FlightCsvCursor&, std::string&) {
    return FlightRead::NotFound;
}

bool NextFlightCsv(FlightCsvCursor&, std::string&, std::string&) { return true; }
