// The page's addresses followed beside the server's turn, with a stand-in listing the test holds up,
// so a turn that waits for a listing shows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/pageaddresses.h"

namespace {

using namespace std::chrono_literals;

// The stand-in listing: answers `answer`, after waiting while the gate is shut.
std::mutex gateMutex;
std::condition_variable gateChanged;
bool gateOpen = true;
int listingsUnderWay = 0;
std::vector<plat::InterfaceAddress> answer;

bool HeldUpListing(std::vector<plat::InterfaceAddress>& addresses, std::string&) {
    std::unique_lock<std::mutex> lock(gateMutex);
    ++listingsUnderWay;
    gateChanged.wait(lock, [] { return gateOpen; });
    --listingsUnderWay;
    addresses = answer;
    return true;
}

bool ListingUnderWay() {
    std::lock_guard<std::mutex> lock(gateMutex);
    return listingsUnderWay > 0;
}

void SetGate(bool open, std::vector<plat::InterfaceAddress> addresses) {
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        gateOpen = open;
        answer = std::move(addresses);
    }
    gateChanged.notify_all();
}

}  // namespace

// Catches a listing of the machine's addresses made on the server's turn (milliseconds on Windows,
// a stall for every panel): turns go on while a listing is held up, and the address it brings is shown
// by a turn once it comes.
TEST(PageAddresses, TurnsGoOnWhileAListingIsSlowAndShowWhatItBrings) {
    SetGate(true, {{"10.1.1.1", false}});
    testing::internal::CaptureStdout();
    ShowPageAddresses("0.0.0.0", 8080, HeldUpListing, 10);
    const std::string start = testing::internal::GetCapturedStdout();
    EXPECT_NE(start.find("http://10.1.1.1:8080/"), std::string::npos) << start;

    SetGate(false, {{"10.1.1.1", false}, {"10.1.1.2", false}, {"fd00::2", true}});
    // Turns as the server makes them, until a listing is under way and 20 more turns have passed.
    std::atomic<bool> giveUp{false};
    auto turns = std::async(std::launch::async, [&giveUp] {
        for (int after = 0; after < 20 && !giveUp;) {
            FollowPageAddresses();
            if (ListingUnderWay()) ++after;
            std::this_thread::sleep_for(1ms);
        }
    });
    const bool turnsWent = turns.wait_for(10s) == std::future_status::ready;
    giveUp = true;
    SetGate(true, {{"10.1.1.1", false}, {"10.1.1.2", false}, {"fd00::2", true}});
    turns.wait();
    EXPECT_TRUE(turnsWent) << "a turn waited for the listing";

    std::string later;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (later.find("10.1.1.2") == std::string::npos && std::chrono::steady_clock::now() < end) {
        testing::internal::CaptureStdout();
        FollowPageAddresses();
        later += testing::internal::GetCapturedStdout();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(later, "web page also at http://10.1.1.2:8080/\n");
    StopFollowingPageAddresses();
}
