#include "PlayersHttp.h"

#include "Address.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/optional.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tsukikage::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A response body sent from a shared, immutable string: the serializer
// hands its bytes to the socket as they are, so answers of one file share
// one copy however many wait for slow clients. For HEAD the length is
// announced and no byte sent.
struct SharedBody {
    struct value_type {
        std::shared_ptr<const std::string> data;
        bool omitted = false;
    };

    static std::uint64_t size(const value_type& body) { return body.data ? body.data->size() : 0; }

    class writer {
    public:
        using const_buffers_type = asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& body)
            : body_(body)
        {
        }
        void init(beast::error_code& error) { error = {}; }
        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& error)
        {
            error = {};
            if (sent_ || body_.omitted || !body_.data || body_.data->empty())
                return boost::none;
            sent_ = true;
            return std::make_pair(const_buffers_type(body_.data->data(), body_.data->size()), false);
        }

    private:
        const value_type& body_;
        bool sent_ = false;
    };
};

// Open connections, in all and per address. Sessions end on any thread;
// onFreed then tells the acceptor, which may be waiting for a free slot.
class ConnectionBook {
public:
    // Counts a new connection; false when its address has perAddress open.
    bool Admit(const std::string& key, bool counted, int perAddress)
    {
        std::lock_guard lock(mutex_);
        if (counted) {
            int& mine = perAddress_[key];
            if (mine >= perAddress) {
                if (mine == 0)
                    perAddress_.erase(key);
                return false;
            }
            ++mine;
        }
        ++open_;
        return true;
    }

    void Release(const std::string& key, bool counted)
    {
        {
            std::lock_guard lock(mutex_);
            if (counted) {
                const auto it = perAddress_.find(key);
                if (it != perAddress_.end() && --it->second <= 0)
                    perAddress_.erase(it);
            }
            --open_;
        }
        if (onFreed)
            onFreed();
    }

    int Open() const { return open_.load(); }

    std::function<void()> onFreed;

private:
    std::mutex mutex_;
    std::unordered_map<std::string, int> perAddress_;
    std::atomic<int> open_ { 0 };
};

std::string PeerOf(const tcp::endpoint& remote)
{
    const auto address = remote.address();
    return address.is_v6() && address.to_v6().is_v4_mapped()
        ? asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string()
        : address.to_string();
}

// RFC 9112: a request whose body length the server cannot tell for sure
// (a transfer coding other than chunked alone, or any in HTTP/1.0) and an
// HTTP/1.1 request without exactly one Host are refused with 400, and the
// connection closed: what follows on it cannot be trusted to be a request.
bool FramingAccepted(const http::request<http::string_body>& request)
{
    const auto codings = request.equal_range(http::field::transfer_encoding);
    const auto codingFields = std::distance(codings.first, codings.second);
    if (codingFields > 0) {
        if (request.version() < 11 || codingFields > 1
            || !beast::iequals(codings.first->value(), beast::string_view("chunked")))
            return false;
    }
    const auto hosts = request.equal_range(http::field::host);
    const auto hostFields = std::distance(hosts.first, hosts.second);
    return hostFields <= 1 && (request.version() < 11 || hostFields == 1);
}

// One player's connection: read a request, answer it, and so on while the
// client keeps the connection alive.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, std::string peer, int peerPort, const PlayersHttp::Handler& handler,
        ConnectionBook& book, std::string key, bool counted)
        : stream_(std::move(socket))
        , handler_(handler)
        , peer_(std::move(peer))
        , peerPort_(peerPort)
        , book_(book)
        , key_(std::move(key))
        , counted_(counted)
    {
        // A poll's answer goes out at once, not after the delayed ACK.
        beast::error_code error;
        stream_.socket().set_option(tcp::no_delay(true), error);
    }
    ~Session() { book_.Release(key_, counted_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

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
                Send(Reply::Status(400, "Bad Request\n"), false, 11, false);
            return;
        }
        const auto& request = parser_->get();
        if (!FramingAccepted(request)) {
            Send(Reply::Status(400, "Bad Request\n"), false, request.version(), false);
            return;
        }
        PlayerRequest info;
        info.method = std::string(request.method_string());
        info.target = std::string(request.target());
        info.peer = peer_;
        info.peerPort = peerPort_;
        if (const auto forwarded = request.find("X-Forwarded-For"); forwarded != request.end())
            info.forwardedFor = std::string(forwarded->value());
        if (const auto port = request.find("X-Real-Port"); port != request.end())
            info.forwardedPort = std::string(port->value());
        Reply reply = handler_(info);
        if (const auto range = request.find(http::field::range); range != request.end())
            ApplyByteRange(reply, std::string_view(range->value().data(), range->value().size()));
        Send(std::move(reply), request.keep_alive(), request.version(), request.method() == http::verb::head);
    }

    void Send(Reply reply, bool keepAlive, unsigned version, bool head)
    {
        response_ = {};
        response_.version(version);
        response_.result(static_cast<unsigned>(reply.status));
        response_.set(http::field::server, "tsukikage-server");
        response_.set(http::field::content_type, reply.contentType);
        // Every answer may change from one poll to the next.
        response_.set(http::field::cache_control, "no-store");
        if (!reply.allow.empty())
            response_.set(http::field::allow, reply.allow);
        if (reply.byteRanges)
            response_.set(http::field::accept_ranges, "bytes");
        if (!reply.contentRange.empty())
            response_.set(http::field::content_range, reply.contentRange);
        for (const auto& [name, value] : reply.headers)
            response_.set(name, value);
        response_.keep_alive(keepAlive);
        response_.body().data = reply.shared ? std::move(reply.shared)
                                             : std::make_shared<const std::string>(std::move(reply.body));
        response_.body().omitted = head;
        response_.prepare_payload();
        http::async_write(stream_, response_,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnWrite(error); });
    }

    void OnWrite(beast::error_code error)
    {
        response_.body().data.reset();
        if (error)
            return;
        if (!response_.keep_alive()) {
            Linger();
            return;
        }
        ReadRequest();
    }

    // The answer is out but the client may still be sending (the rest of a
    // refused request): closing with unread bytes would reset the
    // connection and could take the answer with it. Read and drop what
    // comes, briefly, until the client closes.
    void Linger()
    {
        beast::error_code error;
        stream_.socket().shutdown(tcp::socket::shutdown_send, error);
        if (error)
            return;
        stream_.expires_after(std::chrono::seconds(2));
        Drain();
    }

    void Drain()
    {
        stream_.async_read_some(
            asio::buffer(drain_), [self = shared_from_this()](beast::error_code error, std::size_t count) {
                self->drained_ += count;
                if (!error && self->drained_ < 64 * 1024)
                    self->Drain();
            });
    }

    beast::tcp_stream stream_;
    const PlayersHttp::Handler& handler_;
    std::string peer_;
    int peerPort_;
    ConnectionBook& book_;
    std::string key_;
    bool counted_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<SharedBody> response_;
    std::array<char, 2048> drain_ {};
    std::size_t drained_ = 0;
};

bool OutOfDescriptors(const beast::error_code& error)
{
    return error == asio::error::no_descriptors || error == asio::error::no_buffer_space
        || error == asio::error::no_memory
        || (error.category() == boost::system::system_category() && error.value() == ENFILE);
}

} // namespace

// One event loop per thread, each told it runs on one thread only; the
// acceptor hands new connections round.
struct PlayersHttp::Engine {
    enum Pause { kRunning, kAtLimit, kBackingOff };
    static constexpr auto kBackoff = std::chrono::milliseconds(200);

    Engine(Handler handlerIn, int threads, ConnectionLimits limitsIn, const Log& logIn)
        : handler(std::move(handlerIn))
        , limits(limitsIn)
        , log(logIn)
    {
        for (int i = 0; i < threads; ++i) {
            contexts.push_back(std::make_unique<asio::io_context>(1));
            // A loop with no connection yet must keep running.
            guards.emplace_back(contexts.back()->get_executor());
        }
        acceptor.emplace(*contexts.front());
        backoff.emplace(*contexts.front());
        logTimer.emplace(*contexts.front());
        book.onFreed = [this] {
            if (!stopping.load() && paused.load() != kRunning)
                asio::post(*contexts.front(), [this] { Resume(); });
        };
    }

    void Accept()
    {
        if (stopping.load())
            return;
        // At the limit, new connections wait in the kernel's queue until one
        // closes. Paused first, then counted: a connection closing meanwhile
        // sees the pause and resumes.
        paused.store(kAtLimit);
        if (book.Open() >= maxConnections) {
            atLimit = true;
            NotePressure();
            return;
        }
        paused.store(kRunning);
        asio::io_context& next = *contexts[nextContext++ % contexts.size()];
        acceptor->async_accept(next, [this](beast::error_code error, tcp::socket socket) {
            if (stopping.load() || !acceptor->is_open())
                return;
            if (!error) {
                Admit(std::move(socket));
                Accept();
                return;
            }
            if (error == asio::error::operation_aborted)
                return;
            if (OutOfDescriptors(error)) {
                // Trying again at once would spin: pause, unless a
                // connection closes first.
                ++acceptFailures;
                acceptFailure = error.message();
                NotePressure();
                paused.store(kBackingOff);
                backoff->expires_after(kBackoff);
                backoff->async_wait([this](beast::error_code waitError) {
                    if (waitError != asio::error::operation_aborted && paused.exchange(kRunning) != kRunning)
                        Accept();
                });
                return;
            }
            Accept();
        });
    }

    // On the acceptor's thread, after a connection closed.
    void Resume()
    {
        const int was = paused.exchange(kRunning);
        if (was == kRunning)
            return;
        if (was == kBackingOff)
            backoff->cancel();
        Accept();
    }

    void Admit(tcp::socket socket)
    {
        beast::error_code error;
        const auto remote = socket.remote_endpoint(error);
        if (error)
            return; // gone already
        std::string peer = PeerOf(remote);
        const bool counted = limits.perAddress > 0 && !(limits.loopbackExempt && IsLoopback(peer));
        std::string key = counted ? AddressKey(peer) : std::string();
        if (!book.Admit(key, counted, limits.perAddress)) {
            ++refusedPerAddress;
            NotePressure();
            socket.close(error);
            return;
        }
        // The session starts on its own loop's thread.
        auto executor = socket.get_executor();
        auto session = std::make_shared<Session>(
            std::move(socket), std::move(peer), remote.port(), handler, book, std::move(key), counted);
        asio::post(executor, [session] { session->Start(); });
    }

    // Refused and failed accepts are told at most once a second, with
    // counts (on the acceptor's thread only).
    void NotePressure()
    {
        const auto now = std::chrono::steady_clock::now();
        if (!toldAny || now - lastTold >= std::chrono::seconds(1)) {
            TellPressure(now);
            return;
        }
        if (!flushArmed) {
            flushArmed = true;
            logTimer->expires_at(lastTold + std::chrono::seconds(1));
            logTimer->async_wait([this](beast::error_code error) {
                flushArmed = false;
                if (!error && !stopping.load())
                    TellPressure(std::chrono::steady_clock::now());
            });
        }
    }

    void TellPressure(std::chrono::steady_clock::time_point now)
    {
        if (!atLimit && refusedPerAddress == 0 && acceptFailures == 0)
            return;
        std::string line = "players' connections: " + std::to_string(book.Open()) + " open, limit "
            + std::to_string(maxConnections);
        if (atLimit)
            line += "; at the limit, new connections wait for one to close";
        if (refusedPerAddress > 0)
            line += "; " + std::to_string(refusedPerAddress) + " refused (more than "
                + std::to_string(limits.perAddress) + " from one address)";
        if (acceptFailures > 0)
            line += "; " + std::to_string(acceptFailures) + " accepts failed (" + acceptFailure
                + "), accepting again after a pause";
        log.Line(line);
        atLimit = false;
        refusedPerAddress = 0;
        acceptFailures = 0;
        toldAny = true;
        lastTold = now;
    }

    // Destroyed after the loops: sessions freed with them still report
    // to the book, and onFreed sees stopping.
    Handler handler;
    ConnectionLimits limits;
    const Log& log;
    int maxConnections = ConnectionLimits::kDefaultMaxConnections;
    ConnectionBook book;
    std::atomic<int> paused { kRunning };
    std::atomic<bool> stopping { false };

    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> backoff;
    std::optional<asio::steady_timer> logTimer;
    size_t nextContext = 0;

    // What NotePressure tells next (acceptor's thread).
    bool atLimit = false;
    int refusedPerAddress = 0;
    int acceptFailures = 0;
    std::string acceptFailure;
    bool toldAny = false;
    bool flushArmed = false;
    std::chrono::steady_clock::time_point lastTold {};
};

PlayersHttp::PlayersHttp(Handler handler, int threads, ConnectionLimits limits, const Log& log)
    : engine_(std::make_unique<Engine>(std::move(handler), std::max(threads, 1), limits, log))
{
}

PlayersHttp::~PlayersHttp()
{
    Stop();
}

int PlayersHttp::DefaultMaxConnections(unsigned long long descriptorLimit)
{
    const unsigned long long reserve = ConnectionLimits::kDescriptorReserve;
    const unsigned long long room
        = descriptorLimit > 2 * reserve ? descriptorLimit - reserve : std::max(descriptorLimit / 2, 1ULL);
    return static_cast<int>(std::min<unsigned long long>(room, ConnectionLimits::kDefaultMaxConnections));
}

int PlayersHttp::MaxConnections() const
{
    return engine_->maxConnections;
}

bool PlayersHttp::Bind(const std::string& address, int port, std::string& error)
{
    rlimit files {};
    const unsigned long long descriptors
        = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
        ? static_cast<unsigned long long>(files.rlim_cur)
        : ~0ULL;
    const int room = DefaultMaxConnections(descriptors);
    engine_->maxConnections = engine_->limits.total > 0 ? engine_->limits.total : room;
    if (engine_->limits.total > room)
        engine_->log.Line("--max-connections " + std::to_string(engine_->limits.total) + " is more than "
            + std::to_string(descriptors) + " descriptors leave room for (" + std::to_string(room)
            + "): when they run out, accepting pauses");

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
    asio::post(*engine_->contexts.front(), [engine = engine_.get()] { engine->Accept(); });
    for (auto& context : engine_->contexts)
        threads_.emplace_back([&context] { context->run(); });
}

void PlayersHttp::Stop()
{
    engine_->stopping.store(true);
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
