#pragma once

#include "Reply.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tsukikage::server {

// What the players' side needs of a request.
struct PlayerRequest {
    std::string method;
    std::string target; // as sent: path and query
    std::string peer; // the TCP peer's address
    std::string forwardedFor; // X-Forwarded-For, if any
};

// The players' HTTP engine: Boost.Beast on Asio event loops, one per
// thread. Every connection is a small state machine (read a request,
// answer it, read the next), so hundreds of kept-alive clients polling
// several times a second cost no thread each.
class PlayersHttp {
public:
    using Handler = std::function<Reply(const PlayerRequest&)>;

    static constexpr std::size_t kHeaderLimit = 8 * 1024;
    static constexpr std::size_t kBodyLimit = 1024; // players send no bodies
    static constexpr int kKeepAliveSeconds = 60;

    PlayersHttp(Handler handler, int threads);
    ~PlayersHttp();
    PlayersHttp(const PlayersHttp&) = delete;
    PlayersHttp& operator=(const PlayersHttp&) = delete;

    // Binds address:port (0: any free port); false with error filled in.
    bool Bind(const std::string& address, int port, std::string& error);
    void Run();
    void Stop();
    int Port() const { return port_; }

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
    std::vector<std::thread> threads_;
    int port_ = 0;
};

} // namespace tsukikage::server
