// kovex-server: a simulator's or the built-in flight's values to panels, browsers, MQTT and its recorder.
#include <cstdio>
#include <string>

#include "server/options.h"
#include "server/server.h"

int main(int argc, char** argv) {
    ServerOptions options;
    std::string error;
    if (!ParseServerOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kovex-server: %s\n%s", error.c_str(), ServerUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(ServerUsage(), stdout);
        return 0;
    }
    for (const std::string& warning : options.warnings) std::fprintf(stderr, "kovex-server: warning: %s\n", warning.c_str());
    return RunServer(options);
}
