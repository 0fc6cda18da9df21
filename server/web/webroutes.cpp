// The registered routes, matched in order: exact pages, then replies read off the web thread, then prefixes.
#include "server/web/webroutes.h"

#include <utility>
#include <vector>

namespace {

struct Route {
    std::string path;
    const char* contentType;
    std::function<std::string()> make;
};

struct PrefixRoute {
    std::string prefix;
    std::string suffix;  // from the name's first '.', or ""
    const char* contentType;
    std::function<bool(const std::string&, std::string&)> make;
};

struct ReadRoute {
    std::string prefix;
    std::string suffix;
    bool exact;  // the prefix is the whole path
    WebReadMaker make;
};

struct Routes {
    std::vector<Route> pages;
    std::vector<ReadRoute> reads;
    std::vector<PrefixRoute> prefixes;
};

Routes& routes() {
    static Routes instance;
    return instance;
}

// The NAME path gives for a route of prefix + NAME + suffix, NAME holding neither '/' nor '.'; false if
// it is not one of the route's.
bool NameIn(const std::string& path, const std::string& prefix, const std::string& suffix, std::string& name) {
    if (path.rfind(prefix, 0) != 0) return false;
    const std::string rest = path.substr(prefix.size());
    name = rest.substr(0, rest.find('.'));
    return name.find('/') == std::string::npos && rest.compare(name.size(), std::string::npos, suffix) == 0;
}

}  // namespace

WebRouteMatch MatchWebRoute(const std::string& path) {
    WebRouteMatch match;
    for (const Route& route : routes().pages) {
        if (path != route.path) continue;
        match.contentType = route.contentType;
        match.body = route.make();
        return match;
    }
    for (const ReadRoute& route : routes().reads) {
        std::string name;
        if (route.exact ? path != route.prefix : !NameIn(path, route.prefix, route.suffix, name)) continue;
        match.read = &route.make;
        match.name = std::move(name);
        return match;
    }
    for (const PrefixRoute& route : routes().prefixes) {
        std::string name;
        if (!NameIn(path, route.prefix, route.suffix, name) || !route.make(name, match.body)) continue;
        match.contentType = route.contentType;
        return match;
    }
    return match;
}

void ServeWebPage(const std::string& path, const char* contentType, std::function<std::string()> make) {
    routes().pages.push_back(Route{path, contentType, std::move(make)});
}

void ServeWebPrefix(const std::string& prefix, const std::string& suffix, const char* contentType,
                    std::function<bool(const std::string&, std::string&)> make) {
    routes().prefixes.push_back(PrefixRoute{prefix, suffix, contentType, std::move(make)});
}

void ServeWebReadPrefix(const std::string& prefix, const std::string& suffix, WebReadMaker make) {
    routes().reads.push_back(ReadRoute{prefix, suffix, false, std::move(make)});
}

void ServeWebRead(const std::string& path, WebReadMaker make) {
    routes().reads.push_back(ReadRoute{path, "", true, std::move(make)});
}
