#pragma once

#include "ClientActivity.h"
#include "GroupSettings.h"
#include "GroupStore.h"
#include "Match.h"
#include "MatchArchive.h"
#include "MatchPlanner.h"
#include "MemberBook.h"
#include "Registration.h"
#include "Reply.h"

#include <map>
#include <string>

namespace tsukikage::server {

// The organiser's commands and the group's data, served only on the admin
// port:
//   /start?in=SECONDS   /start-at?time=HH:MM[:SS]   /stop   /restart
//   /image?key=KEY (a JPEG as the body pushes it)   /rest?on=1|0
//   /notice (the UTF-8 text as the body, or ?text=)   /state (JSON)
//   GET /settings, POST /settings (JSON body: the keys to change)
//   GET /members, POST /members/free?number=N
//   GET /history[?from=&to=], /history/match?id=N, /history/member?number=N,
//       /standings[?from=&to=]; each with format=csv for a spreadsheet
//   GET /backup: the database as it is at one moment (a SQLite file)
// The new paths answer JSON, and errors as {"error": "..."}.
class AdminSite {
public:
    AdminSite(Match& match, const MemberBook& members, GroupSettings& settings, const ServerClock& clock,
        GroupStore& store, MatchPlanner& planner, ClientActivity& activity, Registration& registration,
        const MatchArchive& archive);

    // method: "GET" or "POST" (GET /settings reads, POST /settings changes).
    Reply Handle(const std::string& method, const std::string& path,
        const std::multimap<std::string, std::string>& params, const std::string& body);

    // The match, its takes, the report rows, the connected players, what
    // the match showed each of them and who holds the registration's busy
    // mark, as JSON.
    std::string StateJson();
    // The settings and the next start as JSON.
    std::string SettingsJson();

private:
    Reply ChangeSettings(const std::string& body);
    Reply History(const std::multimap<std::string, std::string>& params);
    Reply HistoryMatch(const std::multimap<std::string, std::string>& params);
    Reply HistoryMember(const std::multimap<std::string, std::string>& params);
    Reply StandingsTable(const std::multimap<std::string, std::string>& params);
    Reply MemberList();
    Reply FreeMember(const std::multimap<std::string, std::string>& params);

    Match& match_;
    const MemberBook& members_;
    GroupSettings& settings_;
    const ServerClock& clock_;
    GroupStore& store_;
    MatchPlanner& planner_;
    ClientActivity& activity_;
    Registration& registration_;
    const MatchArchive& archive_;
};

} // namespace tsukikage::server
