// What the web server answers besides its own page: the pages and replies other parts register before
// it starts (then only read), and the one a request's path names.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct WebFile;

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


struct WebRouteMatch {
    const char* contentType = nullptr;  // a page made here, in body: its type; null when none
    std::string body;
    const WebReadMaker* read = nullptr;  // else a reply the reading thread makes for name
    std::string name;
};

// The route for path (without its query); a page's maker runs here, on the calling thread.
WebRouteMatch MatchWebRoute(const std::string& path);
