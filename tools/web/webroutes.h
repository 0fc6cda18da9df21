// What the web server answers besides its own page: the pages and replies other parts register before
// it starts (then only read), and the one a request's path names.
#pragma once

#include <string>

#include "tools/web/webserver.h"

struct WebRouteMatch {
    const char* contentType = nullptr;  // a page made here, in body: its type; null when none
    std::string body;
    const WebReadMaker* read = nullptr;  // else a reply the reading thread makes for name
    std::string name;
};

// The route for path (without its query); a page's maker runs here, on the calling thread.
WebRouteMatch MatchWebRoute(const std::string& path);
