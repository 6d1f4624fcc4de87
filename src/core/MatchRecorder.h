#pragma once

#include <QString>

#include <chrono>

namespace tsukikage {

// What the match tells the player's own record: the moments of each card
// (on the monotonic clock), the presses on it and how it ended. The match
// calls these as things happen and never waits for them; a recorder that
// cannot store what it is told logs it and lets the match go on.
class MatchRecorder {
public:
    using Moment = std::chrono::nanoseconds;

    // The facts of a match known when its reading begins.
    struct MatchFacts {
        QString date; // yyyy/mm/dd from the time service
        QString startTime; // the schedule's start time ("19:30:00")
        QString session; // the session label
        QString group; // the group's folder on the server
    };

    // How a card left the board for this player.
    enum class Outcome {
        OwnTake, // the server confirmed the player's claim
        OtherTake, // the take counter said someone else was first (or the server gave the card up)
        Nobody, // the match ended while the card was in play
    };

    // How a match ended.
    enum class End { Results, TimeOver, ServerSilent };

    virtual ~MatchRecorder() = default;

    // The database the record is kept in; empty when none is kept.
    virtual QString DatabaseFile() const = 0;

    virtual void MatchStarted(const MatchFacts& facts, Moment at) = 0;
    // The reading player was told to play a new recording.
    virtual void ReadingPlayed(Moment at) = 0;
    // The reading signal went silent: a recording not yet a card's is none.
    virtual void ReadingStopped(Moment at) = 0;
    // That recording's first sound: the player's position first moved.
    virtual void ReadingSoundStarted(Moment at) = 0;
    // Card `ordinal` of the reading order, card number `card`, came into play.
    virtual void CardStarted(int ordinal, int card, Moment at) = 0;
    // A press on board slot `slot`: a claim of the card in play, or a fault.
    virtual void Pressed(int slot, bool fault, Moment at) = 0;
    virtual void CardEnded(Outcome outcome, Moment at) = 0;
    virtual void MatchEnded(End end, Moment at) = 0;
    // The player's own row of the results list: takes, rank and player count.
    virtual void Results(int ownTakes, int rank, int players) = 0;
};

} // namespace tsukikage
