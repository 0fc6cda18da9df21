// Announcing the server's TCP port and web page over DNS-SD, with its source and version.
#include "server/announce_server.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The port after the last ':' of "ADDRESS:PORT" or "http://ADDRESS:PORT/"; 0 when there is none.
std::uint16_t PortOf(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return 0;
    const unsigned long port = std::strtoul(text.c_str() + colon + 1, nullptr, 10);
    // A number beyond 16 bits gives 0 instead of wrapping: ":70000" is 0, not 4464.
    return port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

}  // namespace

const char* SourceRecord(ServerSource source) {
    switch (source) {
    case ServerSource::Simulate: return "model";
    case ServerSource::Fsuipc: return "fsuipc";
    case ServerSource::XPlane: return "xplane";
    case ServerSource::FlightGear: return "flightgear";
    case ServerSource::Auto: return "auto";
    case ServerSource::Replay: return "replay";
    }
    // Reached only for a value outside the enumerators, since each named one returns inside the
    // switch.
    return "model";
}

std::unique_ptr<plat::Announcer> StartAnnouncing(const ServerOptions& options, const std::string& listenName,
                                                 const std::string& pageUrl) {
    // An address starting "127." listens on loopback only, so nothing is announced and the caller
    // gets null.
    if (!options.announce || options.listenAddress.compare(0, 4, "127.") == 0) return nullptr;
    std::vector<plat::AnnouncedService> services;
    services.push_back({"_kovexfuel._tcp", PortOf(listenName),
                        {{"source", SourceRecord(options.source)}, {"version", KOVEX_VERSION}}});
    if (!pageUrl.empty()) services.push_back({"_http._tcp", PortOf(pageUrl), {{"path", "/"}}});
    // Each line the announcer reports is printed and flushed at once, so a pipe or log file
    // reading stdout sees it without delay.
    return std::make_unique<plat::Announcer>(options.announceName, std::move(services), [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
}
