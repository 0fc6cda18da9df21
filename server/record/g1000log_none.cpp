// The data log where the build has no SQLite (the Windows cross-build): no flight is recorded.
#include "server/record/g1000log.h"

FlightRead OpenG1000Log(const std::string&, const std::string&, const std::string&, G1000LogCursor&, std::string&) {
    return FlightRead::NotFound;
}

bool NextG1000Log(G1000LogCursor&, std::string&, std::string&) { return true; }
