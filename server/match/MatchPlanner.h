#pragma once

#include "server/base/Log.h"
#include "server/base/ServerClock.h"
#include "server/match/GroupSettings.h"
#include "server/match/Match.h"
#include "server/match/StandingsPage.h"
#include "server/store/GroupStore.h"
#include "server/store/MatchArchive.h"
#include "server/store/MemberBook.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace tsukikage::server {

// Keeps the next match scheduled: from the group's repeating schedule (its
// weekdays, start times and days off, in GroupSettings), or an organiser's
// one-off start, after which the schedule goes on. Keeps every match for
// the history before its end is shown, stores it as it ends and schedules
// the one after it. Thread-safe.
class MatchPlanner {
public:
    MatchPlanner(Match& match, MatchArchive& archive, const MemberBook& members, GroupSettings& settings,
        const ServerClock& clock, StandingsBoard& standings);

    // Schedules the first match: the one-off start given, else the next
    // start of the schedule. Called once the match driver runs.
    void Begin(std::optional<std::chrono::system_clock::time_point> oneOff);
    // An organiser's start; false while a match is being read.
    bool OneOff(std::chrono::system_clock::time_point start);
    // The schedule changed: the next start follows it, unless a session is
    // open or being read, or a one-off start is pending.
    void SettingsChanged();
    // Match::Keeper: keeps a match played to its end before its end is
    // shown.
    void Keep(const MatchOutcome& outcome);
    // Match::EndListener: keeps a stopped match, stores what is kept (and
    // renders the players' standings page anew) and schedules the next
    // one. A
    // one-off start called off leaves the schedule as it was (its earlier
    // starts are still due); a one-off set while this match was being
    // stored stands.
    void Ended(const MatchOutcome& outcome);

    // The history as a value that changes with every match stored.
    int HistoryGeneration() const { return generation_.load(); }

    // The history rows of a match: its players (most takes first) and cards.
    static GroupStore::MatchRecord RecordOf(const MatchOutcome& outcome,
        const std::vector<OpponentSpec>& opponents, const MemberBook& members, const std::string& label);

private:
    // unlessOpen: leaves a session that is open or being read as it is.
    void ScheduleFromSettings(std::chrono::system_clock::time_point after, bool unlessOpen = false);
    // The schedule's next start lies after this: now, or the last start if later.
    std::chrono::system_clock::time_point NextAfter() const;

    // The history has changed: a new version of the standings page.
    void Stored();

    Match& match_;
    MatchArchive& archive_;
    const MemberBook& members_;
    GroupSettings& settings_;
    const ServerClock& clock_;
    StandingsBoard& standings_;

    std::mutex mutex_;
    // A one-off start is pending (it takes the single slot of the next
    // start, in place of the schedule's next one, until it ends or is
    // called off), and its start.
    bool oneOffPending_ = false;
    std::optional<std::chrono::system_clock::time_point> oneOffStart_;
    // The start of the last match that ended or was called off: the next
    // start lies after it, so a start called off is not scheduled again.
    std::optional<std::chrono::system_clock::time_point> lastStart_;
    std::atomic<int> generation_ { 0 };
};

} // namespace tsukikage::server
