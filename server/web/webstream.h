// The web thread's side of a reply whose body comes in pieces from the reading thread: its headers,
// then each piece as an HTTP/1.1 chunk (HTTP/1.0: as it is, the connection's end ending it), the next
// piece asked for only once the one before is written, so a download holds one piece at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "server/web/webroutes.h"

class ReadQueue;

// The headers every answer of the web server has, with the reply's own when there is one.
template <typename Response>
void SetWebHeaders(Response& response, const char* type, const WebReply* reply) {
    namespace http = boost::beast::http;
    response.set(http::field::server, "kovex-server");
    response.set(http::field::content_type, type);
    response.set(http::field::cache_control, "no-cache");
    response.set("X-Content-Type-Options", "nosniff");
    if (response.result() == http::status::method_not_allowed) response.set(http::field::allow, "GET, HEAD");
    if (reply)
        for (const auto& [name, value] : reply->headers) response.set(name, value);
}

struct WebStreamWay {
    bool head;       // headers only: the pieces are never asked for
    bool chunked;    // HTTP/1.1
    bool keepAlive;  // the request's wish; an HTTP/1.0 body of pieces ends the connection all the same
};

// Sends reply (whose more is set) on stream, which owner keeps alive, from the web thread (io's); then
// done(true) when the connection may take the next request, done(false) when it is to be closed (after
// a failure, a reply cut short, or a browser that did not take a piece within timeout).
void StreamWebReply(std::shared_ptr<void> owner, boost::beast::tcp_stream& stream, std::shared_ptr<WebReply> reply,
                    WebStreamWay way, ReadQueue& reader, boost::asio::io_context& io,
                    std::chrono::seconds timeout, std::function<void(bool)> done);
