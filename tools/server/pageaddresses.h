// Where the web page can be opened, on the server's output: the "web page at URL" line and, on a
// terminal, a QR code for each address a tablet could reach. A server on every address goes on
// watching for addresses that come later (a network that comes up after the server started).
#pragma once

#include <cstdint>
#include <string>

// Prints the page's addresses for a web server listening on listenAddress:port, and gives the first.
std::string ShowPageAddresses(const std::string& listenAddress, std::uint16_t port);
// Prints a line (and a code on a terminal) for each address that came since; looks at most every 2 s,
// so calling it every turn of the loop costs nothing in between. now: plat::TickCount().
void FollowPageAddresses(std::uint32_t now);
