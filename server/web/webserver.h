// The browser view of the panel: its page, its pictures as PNG and a WebSocket of live values, served on
// a thread of its own so that browsers never delay the panels' TCP requests.
#pragma once

#include <cstdint>
#include <string>

// Listens on address:port (0: a free port) and starts the web thread. Gives the port it listens on,
// or false with the reason in error. Its /qr is the page's address as a QR code, for the address each
// browser reached it by.
bool StartWebServer(const std::string& address, std::uint16_t port, std::uint16_t& boundPort, std::string& error);
// The page's address on host (numeric; an IPv6 one goes in brackets): "http://HOST:PORT/".
std::string WebPageUrl(const std::string& host, std::uint16_t port);
// The IPv4 address this machine reaches the wider network by (its default route); "" when it has none.
std::string RouteAddress();
// The pushes' pace: a new sample as soon as it comes, but at most once per frame of a 60 Hz display
// (more would never be seen), the frames a fixed grid on the clock so the pace cannot drift against a
// simulator's own 60 Hz; values that did not change still go out every kWebKeepAliveMs, so the page
// knows its link is alive.
constexpr double kWebDisplayFrameMs = 1000.0 / 60.0;
constexpr std::uint32_t kWebKeepAliveMs = 250;
// Hands the newest message to every connected browser; a browser still busy with an older one skips
// to this one when it is ready. Safe to call from any thread.
void PublishWebMessage(std::string message);
// Milliseconds on the clock the messages' times are taken from, the same for every process here.
double WebClockMs();
void StopWebServer();
