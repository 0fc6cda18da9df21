// Where the web page can be opened, on the server's output: the "web page at URL" line and, on a
// terminal, a QR code for each address a tablet could reach. A server on every address goes on
// watching for addresses that come later (a network that comes up after the server started).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/netaddrs.h"

// How the machine's addresses are listed: plat::ListInterfaceAddresses, or a stand-in in tests.
using AddressLookup = bool (*)(std::vector<plat::InterfaceAddress>& addresses, std::string& error);

constexpr std::uint32_t kLookEveryMs = 2000;  // a network that comes up is shown within 2 s

// Prints the page's addresses for a web server listening on listenAddress:port, and gives the first.
// On every address, it goes on listing the addresses with lookup every lookEveryMs on a thread of its
// own (listing takes milliseconds on Windows: never on the server's turn) until
// StopFollowingPageAddresses; a follow still running from an earlier call is stopped first.
std::string ShowPageAddresses(const std::string& listenAddress, std::uint16_t port,
                              AddressLookup lookup = plat::ListInterfaceAddresses,
                              std::uint32_t lookEveryMs = kLookEveryMs);
// Prints a line (and a code on a terminal) for each address that came since, from the newest list the
// follow's thread has made; it only takes that list, so calling it every turn of the loop costs
// nothing and never waits for a listing.
void FollowPageAddresses();
// Ends the follow and waits for its thread (at most one listing). Nothing when no follow runs.
void StopFollowingPageAddresses();
