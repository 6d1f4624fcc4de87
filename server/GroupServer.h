#pragma once

#include "server/admin/AdminSite.h"
#include "server/admin/ConsoleGuard.h"
#include "server/base/Address.h"
#include "server/base/Cards.h"
#include "server/base/ClientActivity.h"
#include "server/base/Log.h"
#include "server/base/Options.h"
#include "server/http/PlayersHttp.h"
#include "server/match/GroupSettings.h"
#include "server/match/Match.h"
#include "server/match/MatchPlanner.h"
#include "server/match/Registration.h"
#include "server/players/PlayerSite.h"
#include "server/store/Database.h"
#include "server/store/GroupStore.h"
#include "server/store/MatchArchive.h"
#include "server/store/MemberBook.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tsukikage::server {

class AdminHttp;

// One group's server: the players' port (its own HTTP/1.1 on Boost.Asio), the admin port on
// loopback (cpp-httplib, which also parses the commands' parameters), the
// database with its store thread and the journal of matches not yet
// stored, the match driver and the log's writer. Used by the program and,
// in-process, by the tests.
class GroupServer {
public:
    // Loads the cards, opens (creates) and checks the database, which keeps
    // the members, the group's settings and the match history, and the
    // journal beside it, whose matches not yet stored go into the history
    // once the server starts. Settings stored in the database win over the
    // options; the options give the first values only.
    static std::unique_ptr<GroupServer> Create(const ServerOptions& options, std::string& error);
    ~GroupServer();
    GroupServer(const GroupServer&) = delete;
    GroupServer& operator=(const GroupServer&) = delete;

    // Binds both ports, serves them, starts the driver and schedules the
    // first match: the options' one-off start (a delay), else the next
    // start of the stored schedule. On failure, error says which step
    // failed and why, and nothing is left running.
    bool Start(std::string& error);
    void Stop();

    // A line for the server's output (standard output), in turn with the
    // match's lines.
    void Announce(const std::string& text) { log_->Output(text); }
    // Waits until the server's lines so far are written (tests read them);
    // whether they were, within a few seconds.
    bool FlushLog() { return log_->Flush(); }
    // Waits until every job handed to the store's thread so far is done (a
    // registration's check written, tests look at its end).
    void SettleStore()
    {
        database_->Call([](sqlite3*) {});
    }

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
    MatchArchive& archive() { return *archive_; }
    StandingsBoard& standings() { return *standings_; }
    const ServerClock& Clock() const { return options_.clock ? *options_.clock : SystemClock(); }

    // The journal of matches not yet stored, beside the database.
    static std::string JournalPathOf(const std::string& database) { return database + ".pending"; }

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

    // The steps of Create and Start, each failing with its message.
    bool OpenStore(std::string& error);
    bool LoadSettings(std::string& error);
    void MakeParts();
    bool BindPlayersPort(std::string& error);
    bool BindAdminPort(std::string& error);
    bool ServePorts(std::string& error);
    void BeginMatches();

    // The admin listener's threads: a few quiet local connections must not
    // keep a command waiting.
    static constexpr int kAdminThreads = 8;
    // How long the admin listener may take to listen once bound.
    static constexpr std::chrono::seconds kAdminStartLimit { 10 };

    // Declared in the order of making: the log's writer outlives every part
    // that writes to it, the database every part that hands it jobs.
    ServerOptions options_;
    std::unique_ptr<Log> log_;
    std::vector<Card> cards_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<GroupStore> store_;
    std::unique_ptr<MatchArchive> archive_;
    std::unique_ptr<MemberBook> members_;
    GroupConfig config_;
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
    std::unique_ptr<AdminHttp> adminHttp_;
    std::thread adminThread_;
    int playersPort_ = 0;
    int adminPort_ = 0;
    bool started_ = false;
};

} // namespace tsukikage::server
