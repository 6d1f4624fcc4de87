#pragma once

#include "Address.h"
#include "AdminSite.h"
#include "Cards.h"
#include "ClientActivity.h"
#include "ConsoleGuard.h"
#include "GroupSettings.h"
#include "GroupStore.h"
#include "Log.h"
#include "Match.h"
#include "MatchPlanner.h"
#include "MemberStore.h"
#include "Options.h"
#include "PlayerSite.h"
#include "PlayersHttp.h"
#include "Registration.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tsukikage::server {

// One group's server: the players' port (Boost.Beast), the admin port on
// loopback (cpp-httplib, which also parses the commands' parameters), the
// member file and the match driver. Used by the program and, in-process,
// by the tests.
class GroupServer {
public:
    // Loads the cards and opens (creates) the member file, which also keeps
    // the group's settings and match history. Settings stored there win
    // over the options; the options give the first values only.
    static std::unique_ptr<GroupServer> Create(const ServerOptions& options, std::string& error);
    ~GroupServer();
    GroupServer(const GroupServer&) = delete;
    GroupServer& operator=(const GroupServer&) = delete;

    // Binds both ports, starts the driver and schedules the first match:
    // the options' one-off start (a delay), else the next start of the
    // stored schedule.
    bool Start(std::string& error);
    void Stop();

    int PlayersPort() const { return playersPort_; }
    // The players' connection limit in force (once started).
    int MaxConnections() const { return playersHttp_ ? playersHttp_->MaxConnections() : 0; }
    int AdminPort() const { return adminPort_; }
    // "http://ADDRESS:PORT/ROOT/": what goes into the installations.
    std::string ServerRoot() const;
    // The organiser's console secret (from options.consoleSecretFile), which
    // every admin request but the console's files must carry.
    const std::string& ConsoleSecret() const { return consoleSecret_; }

    Match& match() { return *match_; }
    GroupStore& store() { return *store_; }
    StandingsBoard& standings() { return *standings_; }
    const ServerClock& Clock() const { return options_.clock ? *options_.clock : SystemClock(); }

    // The default location of cards.txt: server/content next to the
    // program's folder, share/tsukikage-server/content of an installation,
    // or the source tree it was built from.
    static std::string DefaultContentDir();

private:
    explicit GroupServer(const ServerOptions& options);
    // Who sent a request: the player's address, and its connection (the
    // address with the port it sends from, the proxy's word for both behind
    // a reverse proxy on this machine).
    Caller CallerOf(const PlayerRequest& request) const;

    // The admin listener's threads, and how long an idle admin connection
    // may hold one: a few quiet local connections must not keep a command
    // waiting.
    static constexpr int kAdminThreads = 8;
    static constexpr int kAdminIdleSeconds = 1;

    ServerOptions options_;
    std::unique_ptr<Log> log_;
    std::vector<Card> cards_;
    std::unique_ptr<MemberStore> members_;
    std::unique_ptr<GroupStore> store_;
    std::unique_ptr<Registration> registration_;
    std::unique_ptr<Match> match_;
    std::unique_ptr<GroupSettings> settings_;
    std::unique_ptr<StandingsBoard> standings_;
    std::unique_ptr<MatchPlanner> planner_;
    std::unique_ptr<ClientActivity> activity_;
    std::unique_ptr<PlayerSite> players_;
    std::unique_ptr<AdminSite> admin_;
    std::string consoleSecret_;
    std::unique_ptr<ConsoleGuard> guard_;
    std::unique_ptr<PlayersHttp> playersHttp_;
    std::unique_ptr<httplib::Server> adminHttp_;
    std::thread adminThread_;
    int playersPort_ = 0;
    int adminPort_ = 0;
    bool started_ = false;
};

} // namespace tsukikage::server
