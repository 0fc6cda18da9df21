// kovex-find: lists the servers announced on the local network; --use writes one into a settings file.
#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/printable.h"
#include "platform/discover.h"
#include "config/profile_file.h"
#include "config/settings.h"
#include "base/option_values.h"

namespace {

const char* const kUsage =
    "usage: kovex-find [--wait SECONDS] [--use NAME --settings FILE]\n"
    "       kovex-find --road --settings FILE\n"
    "Lists the KOVEXFuel servers announced on the local network over DNS-SD (multicast DNS, through\n"
    "the avahi daemon), one line each: NAME, ADDRESS, PORT, SOURCE and the computer's HOST name,\n"
    "separated by tabs. Any computer on the network may announce, so every field is printed with a\n"
    "backslash, control bytes and bytes from 0x7F up escaped as \\\\, \\n, \\r, \\t and \\xHH.\n"
    "\n"
    "  --wait SECONDS   look for at most this long (default 2.5; less when the daemon has them all)\n"
    "  --use NAME       point the settings FILE at the server announced as NAME: its [LAN] keys\n"
    "                   USELAN=Y, KOVEXSERVER=ADDRESS and KOVEXPORT=PORT are written, every other\n"
    "                   line of the file is kept. NAME is the name as announced or as listed (escaped);\n"
    "                   a server whose announced name is NAME itself is taken first\n"
    "  --settings FILE  the panel's settings file (KOVEXFuel.INI) for --use and --road\n"
    "  --road           print the road the panel takes with the settings FILE, read by the panel's own\n"
    "                   code, as one line: \"network\", a tab, KOVEXSERVER, a tab and KOVEXPORT (escaped\n"
    "                   as above) for the network road, or \"fsuipc\" for the FSUIPC road; asks no daemon\n"
    "  --help           show this text\n"
    "\n"
    "Exit status: 0 when a server was listed (with --use: written; with --road: the road printed), 1 when\n"
    "none was found, NAME was not among them, the daemon could not be asked, the file not written or\n"
    "(--road) the file is one the panel refuses to read, 2 for a bad argument.\n";

std::string SourceOf(const plat::FoundService& service) {
    for (const auto& [key, value] : service.txt)
        if (key == "source") return value;
    return "unknown";
}

// The server --use NAME means: the one announced as NAME, else the one listed as NAME. Names are
// unique on the network and escaping keeps them apart, so each way finds one server at most.
const plat::FoundService* ServerNamed(const std::vector<plat::FoundService>& servers, const std::string& name) {
    for (const plat::FoundService& s : servers)
        if (s.name == name) return &s;
    for (const plat::FoundService& s : servers)
        if (PrintableBytes(s.name) == name) return &s;
    return nullptr;
}

// --road: the panel's own reading of the file, so the launcher never guesses differently.
int PrintRoad(const std::string& settings) {
    RoadSettings road;
    try {
        road = ReadRoadSettings(settings);
    } catch (const KovexError& e) {
        std::fprintf(stderr, "kovex-find: %s\n", PrintableBytes(e.what()).c_str());
        return 1;
    }
    if (road.useLan)
        std::printf("network\t%s\t%s\n", PrintableBytes(road.server).c_str(), PrintableBytes(road.port).c_str());
    else
        std::printf("fsuipc\n");
    return 0;
}

bool WriteServer(const std::string& path, const plat::FoundService& server) {
    return WriteProfileString(path, "LAN", "USELAN", "Y") &&
           WriteProfileString(path, "LAN", "KOVEXSERVER", server.address) &&
           WriteProfileString(path, "LAN", "KOVEXPORT", std::to_string(server.port));
}

}  // namespace

int main(int argc, char** argv) {
    double wait = 2.5;
    std::string use;
    std::string settings;
    bool road = false;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--wait") {
            ok = TakeOptionValue(argc, argv, i, ParseNonNegative(value, 60.0, wait), error);
        } else if (arg == "--use") {
            ok = TakeOptionValue(argc, argv, i, value && *value, error);
            if (ok) use = value;
        } else if (arg == "--road") {
            road = true;
        } else if (arg == "--settings") {
            ok = TakeOptionValue(argc, argv, i, value && *value, error);
            if (ok) settings = value;
        } else {
            ok = false;
            error = "unknown argument: " + arg;
        }
        if (!ok) {
            std::fprintf(stderr, "kovex-find: %s\n%s", error.c_str(), kUsage);
            return 2;
        }
    }
    if (road) {
        if (settings.empty() || !use.empty()) {
            std::fprintf(stderr, "kovex-find: --road goes with --settings FILE alone\n%s", kUsage);
            return 2;
        }
        return PrintRoad(settings);
    }
    if (use.empty() != settings.empty()) {
        std::fprintf(stderr, "kovex-find: --use and --settings go together\n%s", kUsage);
        return 2;
    }

    std::vector<plat::FoundService> servers;
    if (!plat::FindServices("_kovexfuel._tcp", wait, servers, error)) {
        std::fprintf(stderr, "kovex-find: %s\n", error.c_str());
        return 1;
    }
    if (use.empty()) {
        for (const plat::FoundService& s : servers)
            std::printf("%s\t%s\t%u\t%s\t%s\n", PrintableBytes(s.name).c_str(), PrintableBytes(s.address).c_str(),
                        s.port, PrintableBytes(SourceOf(s)).c_str(), PrintableBytes(s.host).c_str());
        if (servers.empty()) std::fprintf(stderr, "kovex-find: no server is announced on the local network\n");
        return servers.empty() ? 1 : 0;
    }
    const plat::FoundService* server = ServerNamed(servers, use);
    if (!server) {
        std::fprintf(stderr, "kovex-find: no server announced as \"%s\" (%zu found)\n", PrintableBytes(use).c_str(),
                     servers.size());
        return 1;
    }
    if (!WriteServer(settings, *server)) {
        std::fprintf(stderr, "kovex-find: cannot write the server into %s\n", settings.c_str());
        return 1;
    }
    std::printf("%s now uses \"%s\" at %s:%u\n", settings.c_str(), PrintableBytes(server->name).c_str(),
                PrintableBytes(server->address).c_str(), server->port);
    return 0;
}
