// The page's addresses from the machine's interfaces, the first the one its default route leaves by.
#include "server/pageaddresses.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/terminal.h"
#include "server/web/qrcode.h"
#include "server/web/webserver.h"

namespace {

// One listing's outcome: the addresses, or why they could not be listed.
struct Listing {
    bool listed = false;
    std::vector<plat::InterfaceAddress> addresses;
    std::string error;
};

Listing List(AddressLookup lookup) {
    Listing listing;
    listing.listed = lookup(listing.addresses, listing.error);
    return listing;
}

// Lists the addresses every period on a thread of its own and keeps the newest listing for the turn.
// Stopped and joined when destroyed.
class AddressFollow {
public:
    AddressFollow(AddressLookup lookup, std::uint32_t everyMs)
        : lookup_(lookup), every_(everyMs), thread_([this] { Run(); }) {}
    ~AddressFollow() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    AddressFollow(const AddressFollow&) = delete;
    AddressFollow& operator=(const AddressFollow&) = delete;

    // The listing made since the last take, if one was.
    bool TakeNewest(Listing& out) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fresh_) return false;
        out = std::move(newest_);
        fresh_ = false;
        return true;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (wake_.wait_for(lock, every_, [this] { return stopping_; })) return;
            lock.unlock();
            Listing listing = List(lookup_);  // the slow part, with nothing held
            lock.lock();
            newest_ = std::move(listing);
            fresh_ = true;
        }
    }

    const AddressLookup lookup_;
    const std::chrono::milliseconds every_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool fresh_ = false;
    Listing newest_;
    std::thread thread_;  // last: it starts once everything it uses is made
};

std::uint16_t webPort = 0;
bool terminal = false;
bool utf8 = false;
bool listingFailed = false;  // said once, not every look
std::set<std::string> shown;  // addresses printed and still there, so one that comes back is shown again
// Present while listening on every address, so new ones are shown as they come.
std::unique_ptr<AddressFollow> follow;

bool IsLoopback(const std::string& address) { return address.compare(0, 4, "127.") == 0; }

// The IPv4 addresses other machines could open the page by (the listener takes IPv4 only), each once;
// false when they could not be listed.
bool ReachableAddresses(const Listing& listing, std::vector<std::string>& out) {
    out.clear();
    if (!listing.listed) {
        if (!listingFailed) std::printf("%s\n", listing.error.c_str());
        listingFailed = true;
        return false;
    }
    listingFailed = false;
    for (const plat::InterfaceAddress& a : listing.addresses) {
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

void StartFollow(AddressLookup lookup, std::uint32_t everyMs) {
    try {
        follow = std::make_unique<AddressFollow>(lookup, everyMs);
    } catch (const std::system_error&) {
        std::printf("no thread to spare: addresses that come later are not shown\n");
    }
}

}  // namespace

std::string ShowPageAddresses(const std::string& listenAddress, std::uint16_t port, AddressLookup lookup,
                              std::uint32_t lookEveryMs) {
    StopFollowingPageAddresses();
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
    // The first listing before the loop starts: the start's lines say where the page is.
    listingFailed = false;
    std::vector<std::string> here;
    ReachableAddresses(List(lookup), here);
    StartFollow(lookup, lookEveryMs);
    // The default route's address first: the likeliest to be on the tablet's network.
    const std::string route = RouteAddress();
    if (!route.empty()) {
        here.erase(std::remove(here.begin(), here.end(), route), here.end());
        here.insert(here.begin(), route);
    }
    shown = std::set<std::string>(here.begin(), here.end());
    if (here.empty()) {
        std::printf("web page at %s\n", WebPageUrl("127.0.0.1", port).c_str());
        if (terminal) std::printf("no network yet: each address and its code follow as networks come up\n");
        return WebPageUrl("127.0.0.1", port);
    }
    Show("web page at ", here.front());
    for (std::size_t i = 1; i < here.size(); ++i) Show("web page also at ", here[i]);
    return WebPageUrl(here.front(), port);
}

void FollowPageAddresses() {
    Listing listing;
    if (!follow || !follow->TakeNewest(listing)) return;
    std::vector<std::string> here;
    if (!ReachableAddresses(listing, here)) return;
    for (const std::string& address : here)
        if (shown.count(address) == 0) Show("web page also at ", address);
    shown = std::set<std::string>(here.begin(), here.end());
}

void StopFollowingPageAddresses() { follow.reset(); }
