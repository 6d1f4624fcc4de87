#pragma once

#include "server/admin/AdminPaths.h"
#include "server/base/ClientActivity.h"
#include "server/base/Options.h"
#include "server/base/Reply.h"
#include "server/match/GroupSettings.h"
#include "server/match/Match.h"
#include "server/match/MatchPlanner.h"
#include "server/match/Registration.h"
#include "server/store/GroupStore.h"
#include "server/store/MatchArchive.h"
#include "server/store/MemberBook.h"

#include <map>
#include <optional>
#include <string>

namespace tsukikage::server {

// The organiser's commands and the group's data, served only on the admin
// port: the handlers of the admin table (AdminPaths, which lists every path
// with its method). The commands answer a line of text, the reads JSON
// (errors as {"error": "..."}), or CSV with format=csv for a spreadsheet.
class AdminSite {
public:
    AdminSite(Match& match, const MemberBook& members, GroupSettings& settings, const ServerClock& clock,
        GroupStore& store, MatchPlanner& planner, ClientActivity& activity, Registration& registration,
        const MatchArchive& archive);

    // Carries out the table's row of the request's path and method; 404
    // for one the table lacks.
    Reply Handle(const AdminRequest& request);

    // The match (its phase, card, takes, report rows, what it showed each
    // player's connection) as it was at one moment, the connected players,
    // who holds the registration's busy mark, and the history's side (the
    // matches waiting to be stored, the last failure), as JSON.
    std::string StateJson();
    // The settings and the next start as JSON.
    std::string SettingsJson();

    // The table's handlers.
    Reply State(const AdminRequest& request);
    Reply Settings(const AdminRequest& request);
    Reply ChangeSettings(const AdminRequest& request);
    Reply MemberList(const AdminRequest& request);
    Reply FreeMember(const AdminRequest& request);
    Reply History(const AdminRequest& request);
    Reply HistoryMatch(const AdminRequest& request);
    Reply HistoryMember(const AdminRequest& request);
    Reply StandingsTable(const AdminRequest& request);
    Reply Backup(const AdminRequest& request);
    Reply Start(const AdminRequest& request);
    Reply StartAt(const AdminRequest& request);
    Reply StopMatch(const AdminRequest& request);
    Reply Restart(const AdminRequest& request);
    Reply Image(const AdminRequest& request);
    Reply Rest(const AdminRequest& request);
    Reply Notice(const AdminRequest& request);

private:
    Reply StartAfter(const std::optional<StartSpec>& start);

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
