#pragma once

#include "GroupSettings.h"
#include "Match.h"
#include "MemberStore.h"
#include "Reply.h"

#include <map>
#include <string>

namespace tsukikage::server {

// The organiser's commands, served only on the admin port (bound to
// 127.0.0.1, and refusing any peer that is not loopback):
//   /start?in=SECONDS   /start-at?time=HH:MM[:SS]   /stop   /restart
//   /image?key=KEY (a JPEG as the body pushes it)   /rest?on=1|0
//   /notice (the UTF-8 text as the body, or ?text=)   /state (JSON)
class AdminSite {
public:
    AdminSite(Match& match, MemberStore& members, GroupSettings& settings, const ServerClock& clock);

    Reply Handle(const std::string& path, const std::multimap<std::string, std::string>& params,
        const std::string& body);

    // The match, its takes and the report rows as JSON.
    std::string StateJson();

private:
    Match& match_;
    MemberStore& members_;
    GroupSettings& settings_;
    const ServerClock& clock_;
};

} // namespace tsukikage::server
