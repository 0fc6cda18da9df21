// A streamed reply's state, shared by the handlers on the web thread and the jobs on the reading thread.
#include "server/web/webstream.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "server/web/readqueue.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Sends one WebReply body piece by piece: the header and the first piece go out on the web thread,
// each next piece is made by more on the reading thread, and the result is posted back to the web
// thread to be written, so only one piece is held at a time.
class Streaming : public std::enable_shared_from_this<Streaming> {
public:
    Streaming(std::shared_ptr<void> owner, beast::tcp_stream& stream, std::shared_ptr<WebReply> reply, WebStreamWay way,
              ReadQueue& reader, asio::io_context& io, std::chrono::seconds timeout, std::function<void(bool)> done)
        : owner_(std::move(owner)), stream_(stream), reply_(std::move(reply)), way_(way), reader_(reader), io_(io),
          timeout_(timeout), done_(std::move(done)) {
        // Without chunks the reply has no Content-Length, so the browser can only see its end when
        // the connection closes; keep-alive is therefore turned off.
        if (!way_.chunked) way_.keepAlive = false;
    }

    void Start() {
        header_.result(static_cast<http::status>(reply_->status));
        header_.version(11);
        SetWebHeaders(header_, reply_->contentType.c_str(), reply_.get());
        if (way_.chunked) header_.chunked(true);
        header_.keep_alive(way_.keepAlive);
        // The serializer is a member so it outlives async_write_header, which uses it until its
        // handler runs.
        serializer_.emplace(header_);
        stream_.expires_after(timeout_);
        http::async_write_header(stream_, *serializer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return self->done_(false);
            // A HEAD reply is its header alone: more is never called and the connection may be
            // reused.
            if (self->way_.head) return self->done_(self->way_.keepAlive);
            // An empty first piece goes straight to more, so it is not taken as the body's end.
            if (self->reply_->body.empty()) return self->Ask();
            self->Write(std::make_shared<std::string>(std::move(self->reply_->body)));
        });
    }

private:
    void Ask() {
        // more runs on the reading thread, and an exception from it counts as a failure; the
        // stream itself is only touched after asio::post returns to the web thread.
        reader_.Post([self = shared_from_this()] {
            auto piece = std::make_shared<std::string>();
            bool ok = false;
            try {
                ok = self->reply_->more(*piece);
            } catch (const std::exception&) {
                ok = false;
            }
            asio::post(self->io_, [self, piece, ok] {
                if (!ok) return self->done_(false);  // the browser sees a body cut short, never a false end
                if (piece->empty()) return self->End();
                self->Write(piece);
            });
        });
    }

    void Write(const std::shared_ptr<std::string>& piece) {
        auto written = [self = shared_from_this(), piece](beast::error_code error, std::size_t) {
            if (error) return self->done_(false);
            self->Ask();
        };
        stream_.expires_after(timeout_);  // a browser that stops reading is dropped
        if (way_.chunked) {
            asio::async_write(stream_, http::make_chunk(asio::buffer(*piece)), std::move(written));
        } else {
            asio::async_write(stream_, asio::buffer(*piece), std::move(written));
        }
    }

    void End() {
        // An unchunked body ends by closing, so done_ gets false and the connection is not read
        // again.
        if (!way_.chunked) return done_(false);
        stream_.expires_after(timeout_);
        asio::async_write(stream_, http::make_chunk_last(), [self = shared_from_this()](beast::error_code error, std::size_t) {
            // The connection is kept only if the final chunk went out and keep-alive was asked
            // for.
            self->done_(!error && self->way_.keepAlive);
        });
    }

    // stream_ is only a reference, so owner_ holds a share of the object that owns the stream for
    // as long as this reply lives.
    std::shared_ptr<void> owner_;
    beast::tcp_stream& stream_;
    std::shared_ptr<WebReply> reply_;
    WebStreamWay way_;
    ReadQueue& reader_;
    asio::io_context& io_;
    std::chrono::seconds timeout_;
    std::function<void(bool)> done_;
    http::response<http::empty_body> header_;
    std::optional<http::response_serializer<http::empty_body>> serializer_;
};

}  // namespace

// Each handler captures the Streaming, which keeps it alive until done_ is called with true (read
// the next request) or false (close).
void StreamWebReply(std::shared_ptr<void> owner, beast::tcp_stream& stream, std::shared_ptr<WebReply> reply,
                    WebStreamWay way, ReadQueue& reader, asio::io_context& io, std::chrono::seconds timeout,
                    std::function<void(bool)> done) {
    std::make_shared<Streaming>(std::move(owner), stream, std::move(reply), way, reader, io, timeout, std::move(done))
        ->Start();
}
