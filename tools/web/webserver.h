// The browser view of the panel: its page, its pictures as PNG and a WebSocket of live values, served on
// a thread of its own so that browsers never delay the panels' TCP requests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct WebFile;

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
// Answers a GET of path (exactly, or with a query) with what make gives, called on the web thread for
// each request; register before StartWebServer.
void ServeWebPage(const std::string& path, const char* contentType, std::function<std::string()> make);
// Answers a GET of prefix + NAME + suffix, NAME holding neither '/' nor '.' (e.g. "/flights/" "7" ".csv"),
// with what make gives for NAME; make returns false for a NAME it does not know, which is then not found.
// Several suffixes may share a prefix, each with its own content type; "" is the name alone.
// Register before StartWebServer.
void ServeWebPrefix(const std::string& prefix, const std::string& suffix, const char* contentType,
                    std::function<bool(const std::string&, std::string&)> make);
// A reply made on the web server's reading thread, for what reads a database: the web thread only sends it.
struct WebReply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;  // more of them, e.g. a Link
    std::string body;  // all of it, or (with more) its first piece
    // A body too big to make at once: each call appends its next piece to its argument (nothing: the
    // end), on the reading thread, and only once the piece before has been sent, so a download holds
    // one piece at a time however slowly it is read. False on a failure, which cuts the body short.
    // Never called for HEAD. Such a body goes out in HTTP/1.1's chunks, without a Content-Length.
    std::function<bool(std::string&)> more;
};
// Answers GET and HEAD of prefix + NAME + suffix (NAME as for ServeWebPrefix) with what make gives for
// NAME and the request's query (what follows '?', as sent), called on the reading thread. Its jobs run
// one at a time in the order they come, a piece of a download being one job, so downloads and lists
// take turns. Register before StartWebServer.
using WebReadMaker = std::function<WebReply(const std::string& name, const std::string& query)>;
void ServeWebReadPrefix(const std::string& prefix, const std::string& suffix, WebReadMaker make);
// The same for the path alone (NAME "").
void ServeWebRead(const std::string& path, WebReadMaker make);
// A file packed in at build time by its name, for a page served only on some servers; null if none.
const WebFile* PackedWebFile(const char* path);
