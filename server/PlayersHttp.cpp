#include "PlayersHttp.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>

namespace tsukikage::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// One player's connection: read a request, answer it, and so on while the
// client keeps the connection alive.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, const PlayersHttp::Handler& handler)
        : stream_(std::move(socket))
        , handler_(handler)
    {
        beast::error_code error;
        const auto remote = stream_.socket().remote_endpoint(error);
        if (!error) {
            const auto address = remote.address();
            peer_ = address.is_v6() && address.to_v6().is_v4_mapped()
                ? asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string()
                : address.to_string();
        }
        // A poll's answer goes out at once, not after the delayed ACK.
        stream_.socket().set_option(tcp::no_delay(true), error);
    }

    void Start() { ReadRequest(); }

private:
    void ReadRequest()
    {
        parser_.emplace();
        parser_->header_limit(PlayersHttp::kHeaderLimit);
        parser_->body_limit(PlayersHttp::kBodyLimit);
        stream_.expires_after(std::chrono::seconds(PlayersHttp::kKeepAliveSeconds));
        http::async_read(stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnRead(error); });
    }

    void OnRead(beast::error_code error)
    {
        if (error == http::error::end_of_stream) {
            stream_.socket().shutdown(tcp::socket::shutdown_send, error);
            return;
        }
        if (error) {
            // A request the parser refuses (too large, malformed) gets a 400
            // and the connection ends; a time-out or reset just ends it.
            if (error.category() == http::make_error_code(http::error::bad_target).category())
                Send(Reply::Status(400, "Bad Request\n"), false, 11);
            return;
        }
        const auto& request = parser_->get();
        PlayerRequest info;
        info.method = std::string(request.method_string());
        info.target = std::string(request.target());
        info.peer = peer_;
        if (const auto forwarded = request.find("X-Forwarded-For"); forwarded != request.end())
            info.forwardedFor = std::string(forwarded->value());
        Reply reply = handler_(info);
        if (const auto range = request.find(http::field::range); range != request.end())
            ApplyByteRange(reply, std::string_view(range->value().data(), range->value().size()));
        Send(std::move(reply), request.keep_alive(), request.version());
    }

    void Send(Reply reply, bool keepAlive, unsigned version)
    {
        response_ = {};
        response_.version(version);
        response_.result(static_cast<unsigned>(reply.status));
        response_.set(http::field::server, "tsukikage-server");
        response_.set(http::field::content_type, reply.contentType);
        // Every answer may change from one poll to the next.
        response_.set(http::field::cache_control, "no-store");
        if (reply.byteRanges)
            response_.set(http::field::accept_ranges, "bytes");
        if (!reply.contentRange.empty())
            response_.set(http::field::content_range, reply.contentRange);
        response_.keep_alive(keepAlive);
        response_.body() = std::move(reply.body);
        response_.prepare_payload();
        http::async_write(stream_, response_,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnWrite(error); });
    }

    void OnWrite(beast::error_code error)
    {
        if (error)
            return;
        if (!response_.keep_alive()) {
            stream_.socket().shutdown(tcp::socket::shutdown_send, error);
            return;
        }
        ReadRequest();
    }

    beast::tcp_stream stream_;
    const PlayersHttp::Handler& handler_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    std::string peer_;
};

} // namespace

// One event loop per thread, each told it runs on one thread only (no
// locking inside Asio); the acceptor hands new connections round.
struct PlayersHttp::Engine {
    Engine(Handler handlerIn, int threads)
        : handler(std::move(handlerIn))
    {
        for (int i = 0; i < threads; ++i) {
            contexts.push_back(std::make_unique<asio::io_context>(1));
            // A loop with no connection yet must keep running.
            guards.emplace_back(contexts.back()->get_executor());
        }
        acceptor.emplace(*contexts.front());
    }

    void Accept()
    {
        asio::io_context& next = *contexts[nextContext++ % contexts.size()];
        acceptor->async_accept(next, [this](beast::error_code error, tcp::socket socket) {
            if (!acceptor->is_open())
                return;
            if (!error)
                std::make_shared<Session>(std::move(socket), handler)->Start();
            else if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space)
                std::cerr << "tsukikage-server: cannot accept a connection: " << error.message() << "\n";
            Accept();
        });
    }

    // Sessions refer to the handler: it goes last.
    Handler handler;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::optional<tcp::acceptor> acceptor;
    size_t nextContext = 0;
};

PlayersHttp::PlayersHttp(Handler handler, int threads)
    : engine_(std::make_unique<Engine>(std::move(handler), std::max(threads, 1)))
{
}

PlayersHttp::~PlayersHttp()
{
    Stop();
}

bool PlayersHttp::Bind(const std::string& address, int port, std::string& error)
{
    beast::error_code code;
    const auto ip = asio::ip::make_address(address, code);
    if (code) {
        error = "bad listen address " + address + ": " + code.message();
        return false;
    }
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    auto& acceptor = *engine_->acceptor;
    acceptor.open(endpoint.protocol(), code);
    if (!code)
        acceptor.set_option(asio::socket_base::reuse_address(true), code);
    if (!code)
        acceptor.bind(endpoint, code);
    // A long queue: hundreds of players connecting at once wait, none is
    // refused.
    if (!code)
        acceptor.listen(asio::socket_base::max_listen_connections, code);
    if (code) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + code.message();
        acceptor.close(code);
        return false;
    }
    port_ = acceptor.local_endpoint().port();
    return true;
}

void PlayersHttp::Run()
{
    engine_->Accept();
    for (auto& context : engine_->contexts)
        threads_.emplace_back([&context] { context->run(); });
}

void PlayersHttp::Stop()
{
    for (auto& context : engine_->contexts)
        context->stop();
    for (auto& thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
    threads_.clear();
    beast::error_code error;
    engine_->acceptor->close(error);
}

} // namespace tsukikage::server
