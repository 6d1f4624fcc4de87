#pragma once

#include "server/base/Cards.h"
#include "server/base/ClientActivity.h"
#include "server/base/FileCache.h"
#include "server/base/Options.h"
#include "server/base/Reply.h"
#include "server/http/PlayersHttp.h"
#include "server/match/GroupSettings.h"
#include "server/match/Match.h"
#include "server/match/MatchPlanner.h"
#include "server/match/Registration.h"
#include "server/match/StandingsPage.h"
#include "server/store/MemberBook.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tsukikage::server {

// Who sent a request to the players' port.
struct Caller {
    // The player's address: what registrations, connection limits and takes
    // go by.
    std::string address;
    // The player's connection, "ADDRESS:PORT": players behind one shared
    // address (a club's) are told apart by it. What the match last showed
    // a player is kept by it.
    std::string connection;
    // What the connection last learned of the match, when its caller keeps
    // that between requests; none: every poll asks the match.
    Match::Glance* glance = nullptr;
};

// The players' side: every path of a group's server root below the root
// prefix, and the time service "/cgi-bin/json" at the host's root. Runs of
// slashes count as one. A path outside the catalogue answers 404, a
// catalogue script with a value out of range (position, code, digit) 400,
// and neither changes anything. Admin commands have no path here.
class PlayerSite {
public:
    static constexpr size_t kMaxPath = 256;
    static constexpr size_t kMaxQuery = 64;

    PlayerSite(const ServerOptions& options, const std::vector<Card>& cards, Match& match,
        Registration& registration, const MemberBook& members, GroupSettings& settings,
        const ServerClock& clock, const StandingsBoard& standings, ClientActivity& activity);

    // path: the request path (decoded, without the query). method: GET, or
    // HEAD for the same answer whose body the engine leaves out. memo: the
    // connection's room for what the site keeps between its requests, if
    // any.
    Reply Handle(std::string_view method, std::string_view path, std::string_view query, const Caller& caller,
        PlayerRequest::Memo* memo = nullptr);

    // The path with runs of "/" made single.
    static std::string CollapseSlashes(std::string_view path);

    // A connection is noted as there (its address among the connected, its
    // view seen by the match) at most this often: a poll takes only the
    // lock its answer needs.
    static constexpr std::chrono::milliseconds kNoteEvery { 250 };

private:
    using Handler = std::function<Reply(const Caller& caller)>;
    // The fixed paths' table, looked up with the path's view.
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };

    Reply HandleRelative(std::string_view relative, const Caller& caller);
    // "standings/": the players' standings page as last rendered; any
    // query is ignored (the organiser's console has the other periods).
    Reply Standings();
    Reply Nickname(std::string_view rest, const std::string& client);
    Reply MemberDigit(std::string_view rest, const std::string& client);
    Reply Explanation(std::string_view digits);
    Reply FreeOne(std::string_view name);
    Reply AssetFile(const std::string& relativePath, const char* contentType);

    const ServerOptions options_;
    Match& match_;
    Registration& registration_;
    const MemberBook& members_;
    GroupSettings& settings_;
    const ServerClock& clock_;
    const StandingsBoard& standings_;
    ClientActivity& activity_;
    std::vector<std::string> explanations_; // encoded, card 1 first
    std::unordered_map<std::string, Handler, PathHash, std::equal_to<>> fixed_;
    FileCache files_;
};

// The decimal value of text made only of digits, without a leading zero
// (unless it is "0"); -1 otherwise.
int CanonicalNumber(std::string_view text, int maximum);

} // namespace tsukikage::server
