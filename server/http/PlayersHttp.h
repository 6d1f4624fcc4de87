#pragma once

#include "server/base/Log.h"
#include "server/base/Reply.h"

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tsukikage::server {

// What the players' side needs of a request: views into the connection's
// bytes, valid while the handler runs.
struct PlayerRequest {
    // Room the handler keeps for itself in the connection from one request
    // to the next (the engine only holds it): what it worked out once, and
    // when it last noted the caller.
    struct Memo {
        std::string name; // the connection's name, made once
        std::string noted; // the caller last noted
        std::chrono::steady_clock::time_point notedAt;
        std::any kept; // anything else the handler keeps for the connection
    };
    std::string_view method;
    std::string_view target; // as sent: path and query
    std::string_view peer; // the TCP peer's address
    int peerPort = 0; // and port
    std::string_view forwardedFor; // X-Forwarded-For, if any
    // X-Real-Port, if any: the port the player's connection comes from at
    // a reverse proxy, which with the address tells one player's
    // connection from another's behind one shared address.
    std::string_view forwardedPort;
    Memo* memo = nullptr; // the connection's; none: nothing kept
};

// How many players' connections the engine keeps open.
struct ConnectionLimits {
    // In all; 0: the descriptor limit less kDescriptorReserve (at most
    // kDefaultMaxConnections).
    int total = 0;
    // From one address (an IPv6 /64); 0: no limit.
    int perAddress = 64;
    // Behind a reverse proxy on this machine every connection comes from
    // loopback: those are not counted per address.
    bool loopbackExempt = false;

    static constexpr int kDescriptorReserve = 64; // admin side, member file, logs
    static constexpr int kDefaultMaxConnections = 10000;
};

// The players' HTTP engine: HTTP/1.1 on Asio event loops, one per thread.
// Every connection is a small state machine (read a request, answer it,
// read the next), so hundreds of kept-alive clients polling several times a
// second cost no thread each. The requests are read and the answers written
// by this engine itself: a poll costs a read, a short parse and one write,
// with no allocation for its header's fields and no timer of its own (one
// timer per connection watches its idle time).
//
// It holds against careless and hostile clients: connections are limited
// per address and in all, below the descriptor limit; at the limit it
// stops accepting until a connection closes (the kernel queues the new
// ones meanwhile), and when accepting fails for lack of descriptors it
// pauses instead of trying again at once. Such conditions are logged at
// most once a second, with counts. Requests with a framing the server does
// not take (a Transfer-Encoding other than chunked, HTTP/1.1 without one
// Host) are answered 400 and the connection closed; HEAD gets the GET's
// header without the body. Large bodies (files) are sent from one shared
// copy.
//
// A handler may answer later (Reply::Later, see LaterReply): that
// connection then reads nothing more until the answer is completed and
// written, while its loop goes on serving the others. The answer is
// written on the connection's own loop, whichever thread completes it.
class PlayersHttp {
public:
    using Handler = std::function<Reply(const PlayerRequest&)>;

    static constexpr std::size_t kHeaderLimit = 8 * 1024;
    static constexpr std::size_t kBodyLimit = 1024; // players send no bodies
    static constexpr int kKeepAliveSeconds = 60;

    PlayersHttp(Handler handler, int threads, ConnectionLimits limits, const Log& log);
    ~PlayersHttp();
    PlayersHttp(const PlayersHttp&) = delete;
    PlayersHttp& operator=(const PlayersHttp&) = delete;

    // Binds address:port (0: any free port); false with error filled in.
    bool Bind(const std::string& address, int port, std::string& error);
    void Run();
    void Stop();
    int Port() const { return port_; }
    // The connection limit in force (after Bind).
    int MaxConnections() const;

    // The limit a total of 0 stands for under the given descriptor limit.
    static int DefaultMaxConnections(unsigned long long descriptorLimit);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
    std::vector<std::thread> threads_;
    int port_ = 0;
};

} // namespace tsukikage::server
