// The page's addresses from the machine's interfaces, the first the one its default route leaves by.
#include "tools/server/pageaddresses.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "platform/clock.h"
#include "platform/netaddrs.h"
#include "platform/terminal.h"
#include "tools/web/qrcode.h"
#include "tools/web/webserver.h"

namespace {

constexpr std::uint32_t kLookEveryMs = 2000;  // a network that comes up is shown within 2 s

std::uint16_t webPort = 0;
bool following = false;  // listening on every address, so new ones are shown as they come
bool terminal = false;
bool utf8 = false;
bool listingFailed = false;  // said once, not every look
std::uint32_t lastLook = 0;
std::set<std::string> shown;  // addresses printed and still there, so one that comes back is shown again

bool IsLoopback(const std::string& address) { return address.compare(0, 4, "127.") == 0; }

// The IPv4 addresses other machines could open the page by (the listener takes IPv4 only), each once;
// false when they cannot be listed.
bool ReachableAddresses(std::vector<std::string>& out) {
    std::vector<plat::InterfaceAddress> all;
    std::string error;
    out.clear();
    if (!plat::ListInterfaceAddresses(all, error)) {
        if (!listingFailed) std::printf("%s\n", error.c_str());
        listingFailed = true;
        return false;
    }
    listingFailed = false;
    for (const plat::InterfaceAddress& a : all) {
        if (!a.ipv6 && !IsLoopback(a.address) && std::find(out.begin(), out.end(), a.address) == out.end())
            out.push_back(a.address);
    }
    return true;
}

void Show(const char* prefix, const std::string& address) {
    const std::string url = WebPageUrl(address, webPort);
    std::printf("%s%s\n", prefix, url.c_str());
    if (terminal) std::fputs(QrTerminalText(url, utf8).c_str(), stdout);
}

}  // namespace

std::string ShowPageAddresses(const std::string& listenAddress, std::uint16_t port) {
    webPort = port;
    terminal = plat::StdoutIsTerminal();
    utf8 = terminal && plat::TerminalShowsUtf8();
    if (IsLoopback(listenAddress)) {
        std::printf("web page at %s\n", WebPageUrl(listenAddress, port).c_str());
        // A code no tablet could open would only mislead; a log keeps its lines as they always were.
        if (terminal) std::printf("the page is served on this machine only; start with --listen 0.0.0.0 for tablets\n");
        return WebPageUrl(listenAddress, port);
    }
    if (listenAddress != "0.0.0.0") {
        Show("web page at ", listenAddress);
        return WebPageUrl(listenAddress, port);
    }
    following = true;
    lastLook = plat::TickCount();
    std::vector<std::string> here;
    ReachableAddresses(here);
    // The default route's address first: the likeliest to be on the tablet's network.
    const std::string route = RouteAddress();
    if (!route.empty()) {
        here.erase(std::remove(here.begin(), here.end(), route), here.end());
        here.insert(here.begin(), route);
    }
    shown.insert(here.begin(), here.end());
    if (here.empty()) {
        std::printf("web page at %s\n", WebPageUrl("127.0.0.1", port).c_str());
        if (terminal) std::printf("no network yet: each address and its code follow as networks come up\n");
        return WebPageUrl("127.0.0.1", port);
    }
    Show("web page at ", here.front());
    for (std::size_t i = 1; i < here.size(); ++i) Show("web page also at ", here[i]);
    return WebPageUrl(here.front(), port);
}

void FollowPageAddresses(std::uint32_t now) {
    if (!following || now - lastLook < kLookEveryMs) return;
    lastLook = now;
    std::vector<std::string> here;
    if (!ReachableAddresses(here)) return;
    for (const std::string& address : here)
        if (shown.count(address) == 0) Show("web page also at ", address);
    shown = std::set<std::string>(here.begin(), here.end());
}
