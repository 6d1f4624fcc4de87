#include "server/http/PlayersHttp.h"

#include "server/base/Address.h"

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tsukikage::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using Steady = std::chrono::steady_clock;
// Sockets and timers of one event loop: the loop's own executor type, not
// the polymorphic one, which every handler would copy.
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Timer = asio::basic_waitable_timer<Steady, asio::wait_traits<Steady>, Executor>;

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

// One event loop as answers completed later reach it: they are posted to
// the loop while it takes them, and dropped once the engine stops, so that
// a completion that comes after the loop has gone touches nothing of it.
class LoopDoor {
public:
    explicit LoopDoor(asio::io_context& context)
        : context_(&context)
    {
    }

    template <typename Function> void Post(Function&& function)
    {
        std::lock_guard lock(mutex_);
        if (context_)
            asio::post(*context_, std::forward<Function>(function));
    }

    void Close()
    {
        std::lock_guard lock(mutex_);
        context_ = nullptr;
    }

private:
    std::mutex mutex_;
    asio::io_context* context_;
};

std::string PeerOf(const tcp::endpoint& remote)
{
    const auto address = remote.address();
    return address.is_v6() && address.to_v6().is_v4_mapped()
        ? asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string()
        : address.to_string();
}

bool SameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A character of a token (RFC 9110): a method or a field's name.
bool IsTokenChar(char ch)
{
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

bool IsToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// One request read from a connection's bytes: views into them.
struct Request {
    std::string_view method;
    std::string_view target;
    unsigned version = 11; // 10 or 11
    bool keepAlive = true;
    std::string_view forwardedFor;
    std::string_view forwardedPort; // X-Real-Port
    std::string_view range;
    size_t size = 0; // bytes of the request, its body included
};

enum class Parsed {
    Incomplete, // more bytes needed
    Whole,
    Refused, // answered 400, the connection closed: what follows cannot be trusted to be a request
};

// The size of a chunked body at the start of data (RFC 9112 7.1), its
// trailer fields included; nothing while it is incomplete; -1 when it is
// malformed or holds more than limit bytes of data.
long long ChunkedSize(std::string_view data, size_t limit)
{
    size_t at = 0;
    size_t total = 0;
    for (;;) {
        const size_t lineEnd = data.find("\r\n", at);
        if (lineEnd == std::string_view::npos)
            return data.size() - at > 64 ? -1 : 0;
        std::string_view line = data.substr(at, lineEnd - at);
        line = line.substr(0, line.find(';'));
        line = Trimmed(line);
        if (line.empty() || line.size() > 8)
            return -1;
        size_t size = 0;
        for (const char ch : line) {
            const int digit = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                : (ch >= 'a' && ch <= 'f')                                 ? ch - 'a' + 10
                : (ch >= 'A' && ch <= 'F')                                 ? ch - 'A' + 10
                                                                           : -1;
            if (digit < 0)
                return -1;
            size = size * 16 + static_cast<size_t>(digit);
        }
        at = lineEnd + 2;
        if (size == 0) {
            // Trailer fields, up to an empty line.
            for (;;) {
                const size_t end = data.find("\r\n", at);
                if (end == std::string_view::npos)
                    return data.size() - at > 1024 ? -1 : 0;
                const bool last = end == at;
                at = end + 2;
                if (last)
                    return static_cast<long long>(at);
            }
        }
        total += size;
        if (total > limit)
            return -1;
        if (data.size() < at + size + 2)
            return 0;
        if (data.substr(at + size, 2) != "\r\n")
            return -1;
        at += size + 2;
    }
}

// Reads one request from the front of data. A request the server does not
// take is Refused (RFC 9112): malformed, its header or body too large, a
// body whose length the server cannot tell for sure (a transfer coding
// other than chunked alone, one with a length too, or any in HTTP/1.0), or
// HTTP/1.1 without exactly one Host.
Parsed ParseRequest(std::string_view data, Request& request)
{
    // An empty line or two before the request line is tolerated.
    size_t start = 0;
    while (data.substr(start, 2) == "\r\n")
        start += 2;
    const size_t headerEnd = data.find("\r\n\r\n", start);
    if (headerEnd == std::string_view::npos)
        return data.size() > PlayersHttp::kHeaderLimit ? Parsed::Refused : Parsed::Incomplete;
    if (headerEnd - start > PlayersHttp::kHeaderLimit)
        return Parsed::Refused;
    std::string_view head = data.substr(start, headerEnd - start + 2);
    const size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const size_t space = line.find(' ');
    const size_t second = space == std::string_view::npos ? space : line.find(' ', space + 1);
    if (second == std::string_view::npos)
        return Parsed::Refused;
    request.method = line.substr(0, space);
    request.target = line.substr(space + 1, second - space - 1);
    const std::string_view version = line.substr(second + 1);
    if (!IsToken(request.method) || request.target.empty()
        || std::any_of(request.target.begin(), request.target.end(),
            [](char ch) { return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f; }))
        return Parsed::Refused;
    if (version == "HTTP/1.1")
        request.version = 11;
    else if (version == "HTTP/1.0")
        request.version = 10;
    else
        return Parsed::Refused;

    int hosts = 0;
    int codings = 0;
    std::string_view coding;
    std::optional<unsigned long long> length;
    bool close = false;
    bool keepAlive = false;
    request.forwardedFor = request.forwardedPort = request.range = {};
    head.remove_prefix(lineEnd + 2);
    while (!head.empty()) {
        const size_t end = head.find("\r\n");
        const std::string_view field = head.substr(0, end);
        head.remove_prefix(end + 2);
        const size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            return Parsed::Refused; // also a folded line
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = Trimmed(field.substr(colon + 1));
        if (!IsToken(name) || std::any_of(value.begin(), value.end(), [](char ch) {
                return (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == 0x7f;
            }))
            return Parsed::Refused;
        if (SameWord(name, "host")) {
            ++hosts;
        } else if (SameWord(name, "transfer-encoding")) {
            ++codings;
            coding = value;
        } else if (SameWord(name, "content-length")) {
            if (value.empty() || value.size() > 18
                || !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                return Parsed::Refused;
            const unsigned long long given = std::stoull(std::string(value));
            if (length && *length != given)
                return Parsed::Refused;
            length = given;
        } else if (SameWord(name, "connection")) {
            for (std::string_view rest = value; !rest.empty();) {
                const size_t comma = rest.find(',');
                const std::string_view word = Trimmed(rest.substr(0, comma));
                close = close || SameWord(word, "close");
                keepAlive = keepAlive || SameWord(word, "keep-alive");
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
        } else if (SameWord(name, "x-forwarded-for")) {
            if (request.forwardedFor.empty())
                request.forwardedFor = value;
        } else if (SameWord(name, "x-real-port")) {
            if (request.forwardedPort.empty())
                request.forwardedPort = value;
        } else if (SameWord(name, "range")) {
            if (request.range.empty())
                request.range = value;
        }
    }
    request.keepAlive = request.version == 11 ? !close : keepAlive && !close;
    if (codings > 0
        && (request.version < 11 || codings > 1 || !SameWord(coding, "chunked") || length.has_value()))
        return Parsed::Refused;
    if (hosts > 1 || (request.version == 11 && hosts == 0))
        return Parsed::Refused;
    // Players send no bodies: one is read and dropped, within a small limit.
    const size_t bodyAt = headerEnd + 4;
    if (codings > 0) {
        const long long body = ChunkedSize(data.substr(bodyAt), PlayersHttp::kBodyLimit);
        if (body < 0)
            return Parsed::Refused;
        if (body == 0)
            return Parsed::Incomplete;
        request.size = bodyAt + static_cast<size_t>(body);
        return Parsed::Whole;
    }
    const unsigned long long body = length.value_or(0);
    if (body > PlayersHttp::kBodyLimit)
        return Parsed::Refused;
    if (data.size() < bodyAt + body)
        return Parsed::Incomplete;
    request.size = bodyAt + static_cast<size_t>(body);
    return Parsed::Whole;
}

const char* ReasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    }
    return "Unknown";
}

// One player's connection: read a request, answer it, and so on while the
// client keeps the connection alive. Lives on one event loop; requests sent
// back to back are answered in turn.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Socket socket, std::string peer, int peerPort, const PlayersHttp::Handler& handler,
        ConnectionBook& book, std::string key, bool counted, std::shared_ptr<LoopDoor> door)
        : socket_(std::move(socket))
        , timer_(socket_.get_executor())
        , handler_(handler)
        , peer_(std::move(peer))
        , peerPort_(peerPort)
        , book_(book)
        , key_(std::move(key))
        , counted_(counted)
        , door_(std::move(door))
    {
        // A poll's answer goes out at once, not after the delayed ACK.
        boost::system::error_code error;
        socket_.set_option(tcp::no_delay(true), error);
    }
    ~Session() { book_.Release(key_, counted_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Start()
    {
        deadline_ = Steady::now() + std::chrono::seconds(PlayersHttp::kKeepAliveSeconds);
        Watch();
        Read();
    }

private:
    // One timer for the connection's whole life: it fires at the deadline
    // as it was when set and looks again, so a request costs a look at the
    // clock, not a timer of its own.
    void Watch()
    {
        timer_.expires_at(deadline_);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
            if (error || self->ended_)
                return;
            if (Steady::now() < self->deadline_) {
                self->Watch();
                return;
            }
            // Idle too long, or a reader too slow: the connection ends.
            self->End();
        });
    }

    void End()
    {
        ended_ = true;
        boost::system::error_code error;
        timer_.cancel(error);
        socket_.close(error);
    }

    void Read()
    {
        const size_t have = in_.size();
        in_.resize(have + kReadSize);
        socket_.async_read_some(asio::buffer(in_.data() + have, kReadSize),
            [self = shared_from_this(), have](boost::system::error_code error, size_t count) {
                self->in_.resize(have + count);
                self->OnRead(error);
            });
    }

    void OnRead(boost::system::error_code error)
    {
        if (ended_)
            return;
        if (error) {
            if (error == asio::error::eof)
                socket_.shutdown(tcp::socket::shutdown_send, error);
            End();
            return;
        }
        // The deadline set when the wait for this request began holds for
        // all of it: a client trickling its bytes gains no time.
        Answer();
    }

    // Answers the next request held, or reads on for one.
    void Answer()
    {
        Request request;
        const Parsed parsed = ParseRequest(in_, request);
        if (parsed == Parsed::Incomplete) {
            Read();
            return;
        }
        if (parsed == Parsed::Refused) {
            Send(Reply::Status(400, "Bad Request\n"), false, request.version, false);
            return;
        }
        PlayerRequest info;
        info.method = request.method;
        info.target = request.target;
        info.peer = peer_;
        info.peerPort = peerPort_;
        info.forwardedFor = request.forwardedFor;
        info.forwardedPort = request.forwardedPort;
        info.memo = &memo_;
        Reply reply = handler_(info);
        consumed_ = request.size;
        if (reply.later) [[unlikely]] {
            Await(std::move(reply.later), request);
            return;
        }
        if (!request.range.empty())
            ApplyByteRange(reply, request.range);
        Send(std::move(reply), request.keepAlive, request.version, request.method == "HEAD");
    }

    // The handler answers later. Nothing more is read meanwhile: a request
    // sent behind this one waits in in_ and is answered after it. The
    // completing thread only posts the answer to this connection's loop;
    // the connection is held weakly, so an answer that comes after it
    // ended finds nothing to write to.
    void Await(std::shared_ptr<LaterReply> later, const Request& request)
    {
        waiting_.keepAlive = request.keepAlive;
        waiting_.version = request.version;
        waiting_.head = request.method == "HEAD";
        waiting_.range.assign(request.range);
        // The idle limit counts from here: an answer never given holds the
        // connection that long at most.
        deadline_ = Steady::now() + std::chrono::seconds(PlayersHttp::kKeepAliveSeconds);
        later->WhenComplete([door = door_, session = weak_from_this()](Reply reply) {
            door->Post([session, reply = std::move(reply)]() mutable {
                if (const auto self = session.lock())
                    self->OnLater(std::move(reply));
            });
        });
    }

    void OnLater(Reply reply)
    {
        if (ended_)
            return;
        if (!waiting_.range.empty())
            ApplyByteRange(reply, waiting_.range);
        Send(std::move(reply), waiting_.keepAlive, waiting_.version, waiting_.head);
    }

    void Send(Reply reply, bool keepAlive, unsigned version, bool head)
    {
        keepAlive_ = keepAlive;
        head_.clear();
        head_ += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
        head_ += std::to_string(reply.status);
        head_ += ' ';
        head_ += ReasonOf(reply.status);
        head_ += "\r\nServer: tsukikage-server\r\nContent-Type: ";
        head_ += reply.contentType;
        // Every answer may change from one poll to the next.
        head_ += "\r\nCache-Control: no-store\r\n";
        if (!reply.allow.empty())
            head_ += "Allow: " + reply.allow + "\r\n";
        if (reply.byteRanges)
            head_ += "Accept-Ranges: bytes\r\n";
        if (!reply.contentRange.empty())
            head_ += "Content-Range: " + reply.contentRange + "\r\n";
        for (const auto& [name, value] : reply.headers)
            head_ += name + ": " + value + "\r\n";
        if (version == 10 && keepAlive)
            head_ += "Connection: keep-alive\r\n";
        else if (version == 11 && !keepAlive)
            head_ += "Connection: close\r\n";
        const std::string& body = reply.Body();
        head_ += "Content-Length: ";
        head_ += std::to_string(body.size());
        head_ += "\r\n\r\n";
        // A small body goes out with the header, a file from its shared copy.
        shared_.reset();
        if (!head && reply.shared && !body.empty())
            shared_ = std::move(reply.shared);
        else if (!head)
            head_ += body;
        const std::array<asio::const_buffer, 2> buffers { asio::buffer(head_),
            shared_ ? asio::buffer(*shared_) : asio::const_buffer() };
        asio::async_write(socket_, buffers,
            [self = shared_from_this()](boost::system::error_code error, size_t) { self->OnWrite(error); });
    }

    void OnWrite(boost::system::error_code error)
    {
        shared_.reset();
        if (ended_)
            return;
        if (error) {
            End();
            return;
        }
        if (!keepAlive_) {
            Linger();
            return;
        }
        in_.erase(0, consumed_);
        consumed_ = 0;
        deadline_ = Steady::now() + std::chrono::seconds(PlayersHttp::kKeepAliveSeconds);
        Answer();
    }

    // The answer is out but the client may still be sending (the rest of a
    // refused request): closing with unread bytes would reset the
    // connection and could take the answer with it. Read and drop what
    // comes, briefly, until the client closes.
    void Linger()
    {
        boost::system::error_code error;
        socket_.shutdown(tcp::socket::shutdown_send, error);
        if (error) {
            End();
            return;
        }
        deadline_ = Steady::now() + std::chrono::seconds(2);
        timer_.cancel(error);
        Watch();
        Drain();
    }

    void Drain()
    {
        socket_.async_read_some(
            asio::buffer(drain_), [self = shared_from_this()](boost::system::error_code error, size_t count) {
                self->drained_ += count;
                if (self->ended_)
                    return;
                if (!error && self->drained_ < 64 * 1024)
                    self->Drain();
                else
                    self->End();
            });
    }

    static constexpr size_t kReadSize = 4096;

    Socket socket_;
    Timer timer_;
    Steady::time_point deadline_;
    bool ended_ = false;
    const PlayersHttp::Handler& handler_;
    std::string peer_;
    int peerPort_;
    PlayerRequest::Memo memo_;
    ConnectionBook& book_;
    std::string key_;
    bool counted_;
    std::string in_; // bytes received and not yet answered
    size_t consumed_ = 0; // of them, the request being answered
    bool keepAlive_ = true;
    std::string head_;
    std::shared_ptr<const std::string> shared_;
    std::array<char, 2048> drain_ {};
    std::size_t drained_ = 0;
    std::shared_ptr<LoopDoor> door_; // this connection's loop, for answers given later
    // The request whose answer comes later.
    struct Waiting {
        bool keepAlive = true;
        unsigned version = 11;
        bool head = false;
        std::string range;
    } waiting_;
};

bool OutOfDescriptors(const boost::system::error_code& error)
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
            doors.push_back(std::make_shared<LoopDoor>(*contexts.back()));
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
        acceptor->async_accept(
            *contexts.front(), [this](boost::system::error_code error, tcp::socket socket) {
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
                    backoff->async_wait([this](boost::system::error_code waitError) {
                        if (waitError != asio::error::operation_aborted
                            && paused.exchange(kRunning) != kRunning)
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
        boost::system::error_code error;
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
        // The session starts on its own loop's thread, its socket of the
        // loop's own executor type.
        const size_t loop = nextSession++ % contexts.size();
        asio::io_context& context = *contexts[loop];
        const auto protocol = remote.protocol();
        const auto handle = socket.release(error);
        if (error)
            return;
        Socket own(context.get_executor());
        own.assign(protocol, handle, error);
        if (error) {
            ::close(handle);
            book.Release(key, counted);
            return;
        }
        auto session = std::make_shared<Session>(std::move(own), std::move(peer), remote.port(), handler,
            book, std::move(key), counted, doors[loop]);
        asio::post(context, [session] { session->Start(); });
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
            logTimer->async_wait([this](boost::system::error_code error) {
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
    // One per loop, shared with the answers that come later; closed on
    // Stop, before the loops go.
    std::vector<std::shared_ptr<LoopDoor>> doors;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> backoff;
    std::optional<asio::steady_timer> logTimer;
    size_t nextSession = 0;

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

    boost::system::error_code code;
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
    // Answers completed from now on are dropped: the sessions waiting for
    // them go with the loops, and nothing waits for them.
    for (auto& door : engine_->doors)
        door->Close();
    for (auto& context : engine_->contexts)
        context->stop();
    for (auto& thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
    threads_.clear();
    boost::system::error_code error;
    engine_->acceptor->close(error);
}

} // namespace tsukikage::server
