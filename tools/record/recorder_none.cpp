// The recorder where the build has no SQLite (the Windows cross-build).
#include "tools/record/flightexport.h"
#include "tools/record/recorder.h"

std::string DefaultRecordDir() { return std::string(); }

bool StartRecorder(const RecordSettings&, std::string& error) {
    error = "record: this build of kovex-server has no recording (built without SQLite); run the Linux server for it";
    return false;
}

void OfferRecord(const RecordItem&) {}

void StopRecorder() {}

std::string FlightsJson(const std::string&) { return "[]"; }

bool HasFlight(const std::string&, const std::string&) { return false; }

bool FlightJson(const std::string&, const std::string&, std::string&) { return false; }

bool FlightCsv(const std::string&, const std::string&, std::string&) { return false; }
