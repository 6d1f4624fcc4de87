#pragma once

#include "server/base/ServerClock.h"
#include "server/store/GroupStore.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tsukikage::server {

// The players' read-only standings page, in Japanese: the recent matches
// and the table of a period, nicknames and take counts only (no member
// numbers, no addresses). Plain HTML that fits a phone's 360 px.
std::string StandingsHtml(const std::vector<GroupStore::MatchRecord>& recent,
    const std::vector<GroupStore::Standing>& rows, const std::string& from, const std::string& to);

// The players' standings page as last rendered: the recent matches and the
// table of the last 90 days up to the day of the render. Rendered (with the
// store's queries) at the start and after each match is stored, on those
// threads; the players' threads only read the page, never the store.
class StandingsBoard {
public:
    static constexpr int kRecentMatches = 10;

    StandingsBoard(GroupStore& store, const ServerClock& clock);

    // Renders the page anew from the store.
    void Render();
    // The page last rendered (empty before the first render).
    std::shared_ptr<const std::string> Page() const;

private:
    GroupStore& store_;
    const ServerClock& clock_;
    std::mutex renderMutex_; // one render at a time, so the newest wins
    mutable std::mutex pageMutex_; // held only to swap or copy the pointer
    std::shared_ptr<const std::string> page_;
};

// Text with &, <, >, " and ' written as character references.
std::string HtmlEscaped(const std::string& text);

} // namespace tsukikage::server
