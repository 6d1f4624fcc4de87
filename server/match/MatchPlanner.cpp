#include "server/match/MatchPlanner.h"

#include "server/base/Schedule.h"
#include "server/match/Report.h"

#include <algorithm>
#include <map>

namespace tsukikage::server {

MatchPlanner::MatchPlanner(Match& match, MatchArchive& archive, const MemberBook& members,
    GroupSettings& settings, const ServerClock& clock, StandingsBoard& standings)
    : match_(match)
    , archive_(archive)
    , members_(members)
    , settings_(settings)
    , clock_(clock)
    , standings_(standings)
{
    archive_.SetStoredListener([this] { Stored(); });
}

void MatchPlanner::Stored()
{
    ++generation_;
    // Outside the match's lock: the players' threads only read the page
    // rendered here.
    standings_.Render();
}

void MatchPlanner::Keep(const MatchOutcome& outcome)
{
    if (outcome.played)
        archive_.Keep(RecordOf(outcome, match_.Opponents(), members_, settings_.SessionLabel()));
}

void MatchPlanner::Begin(std::optional<std::chrono::system_clock::time_point> oneOff)
{
    std::lock_guard lock(mutex_);
    if (oneOff) {
        oneOffPending_ = match_.ScheduleAt(*oneOff);
        if (oneOffPending_)
            oneOffStart_ = *oneOff;
        return;
    }
    ScheduleFromSettings(clock_.WallNow());
}

bool MatchPlanner::OneOff(std::chrono::system_clock::time_point start)
{
    std::lock_guard lock(mutex_);
    if (!match_.ScheduleAt(start))
        return false;
    oneOffPending_ = true;
    oneOffStart_ = start;
    return true;
}

void MatchPlanner::SettingsChanged()
{
    std::lock_guard lock(mutex_);
    if (oneOffPending_)
        return;
    // The match checks its phase under its own lock: the driver may open
    // the session at any moment, and an open session keeps its start.
    ScheduleFromSettings(NextAfter(), true);
}

std::chrono::system_clock::time_point MatchPlanner::NextAfter() const
{
    auto after = clock_.WallNow();
    if (lastStart_)
        after = std::max(after, *lastStart_);
    return after;
}

void MatchPlanner::ScheduleFromSettings(std::chrono::system_clock::time_point after, bool unlessOpen)
{
    const GroupConfig config = settings_.Config();
    const auto next = NextStart(Schedule { config.weekdays, config.startTimes, config.daysOff }, after);
    if (next)
        unlessOpen ? match_.ScheduleNextUnlessOpen(*next) : match_.ScheduleNext(*next);
    else
        match_.Unschedule();
}

void MatchPlanner::Ended(const MatchOutcome& outcome)
{
    if (outcome.played) {
        // A match played to its end was kept before its end was shown; a
        // stopped one is kept now.
        if (outcome.stopped)
            Keep(outcome);
        if (archive_.StorePending() > 0)
            Stored();
    }
    std::lock_guard lock(mutex_);
    const bool wasOneOff = oneOffPending_ && oneOffStart_ == outcome.start;
    if (oneOffPending_ && !wasOneOff) {
        // The organiser set a one-off start after this match ended, while
        // it was being stored: that start stands.
        lastStart_ = lastStart_ ? std::max(*lastStart_, outcome.start) : outcome.start;
        return;
    }
    oneOffPending_ = false;
    oneOffStart_.reset();
    if (wasOneOff && !outcome.played) {
        // A one-off start called off: the schedule goes on from now, and
        // its starts before the one-off are still due.
        ScheduleFromSettings(NextAfter());
        return;
    }
    lastStart_ = outcome.start;
    ScheduleFromSettings(std::max(clock_.WallNow(), outcome.start));
}

GroupStore::MatchRecord MatchPlanner::RecordOf(const MatchOutcome& outcome,
    const std::vector<OpponentSpec>& opponents, const MemberBook& members, const std::string& label)
{
    GroupStore::MatchRecord record;
    record.date = LocalDate(outcome.start);
    record.start = LocalTimeOfDay(outcome.start);
    record.label = label;
    record.outcome = outcome.stopped ? "stopped" : "finished";
    // Players: every simulated one, then every member who took a card, and
    // the takes whose member digits never came as one unnamed player.
    for (const auto& opponent : opponents)
        record.players.push_back(GroupStore::Player { opponent.name, 0, true, 0 });
    std::map<std::string, size_t> byMember; // member digits ("" unknown) -> index
    for (const Take& take : outcome.takes) {
        if (take.by != Take::By::Player || byMember.count(take.member))
            continue;
        GroupStore::Player player { "名無し", 0, false, 0 };
        if (!take.member.empty()) {
            player.member = std::stoi(take.member);
            if (const auto code = members.NicknameOf(player.member))
                player.nickname = DisplayName(*code);
        }
        byMember[take.member] = record.players.size();
        record.players.push_back(player);
    }
    std::vector<int> takerOf;
    for (const Take& take : outcome.takes) {
        int taker = -1;
        if (take.by == Take::By::Opponent && take.opponent >= 0
            && take.opponent < static_cast<int>(opponents.size()))
            taker = take.opponent;
        else if (take.by == Take::By::Player)
            taker = static_cast<int>(byMember[take.member]);
        if (taker >= 0)
            ++record.players[taker].takes;
        takerOf.push_back(taker);
    }
    // Most takes first; the cards name their taker by the new order.
    std::vector<size_t> order(record.players.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
        [&record](size_t a, size_t b) { return record.players[a].takes > record.players[b].takes; });
    std::vector<int> newIndex(order.size());
    std::vector<GroupStore::Player> sorted;
    for (size_t i = 0; i < order.size(); ++i) {
        newIndex[order[i]] = static_cast<int>(i);
        sorted.push_back(record.players[order[i]]);
    }
    record.players = std::move(sorted);
    for (size_t i = 0; i < outcome.takes.size(); ++i) {
        const Take& take = outcome.takes[i];
        record.cards.push_back(GroupStore::CardRecord { take.ordinal, take.card,
            takerOf[i] >= 0 ? newIndex[takerOf[i]] : -1, takerOf[i] >= 0 ? take.ms : -1, take.faults });
    }
    return record;
}

} // namespace tsukikage::server
