#pragma once

#include "server/base/Cards.h"
#include "server/base/Options.h"
#include "server/base/ServerClock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tsukikage::server {

// Who took a card. A card nobody took in its time counts as taken by nobody.
struct Take {
    enum class By { Nobody, Player, Opponent };
    int ordinal = 0; // 1..44, position in the reading order
    int card = 0; // card number
    By by = By::Nobody;
    std::string client; // a player's address
    int opponent = -1; // index into the opponents
    std::string member; // the player's five member digits once all arrived
    int ms = -1; // from the card's counter move to the winning claim; -1: nobody took it
    // Claims of this card that did not win it: after it was taken or given
    // up, in the gap after it, and before the next card's counter moved
    // (they all count on this card's take counter).
    int faults = 0;
};

// A match as it ended: what the history keeps of it.
struct MatchOutcome {
    std::chrono::system_clock::time_point start; // its scheduled start
    bool stopped = false; // stopped by the organiser, or finished
    bool played = false; // its session opened (a start called off before is no match)
    std::vector<Take> takes;
};

// A member number reported in a way the server cannot vouch for: by an
// address that took no card in this match, or by a second address after
// another one reported it. The report still counts a take for the number
// first reported for it; the organiser sees these notes beside it.
struct CreditNote {
    std::string member; // the five digits
    std::string client; // the address that reported them
    std::string firstClient; // the address that reported them first, if another
    bool tookNoCard = false; // the address took no card in this match
    int ordinal = 0; // the take they were given to; 0: none
};

// What the match last showed one player, kept by the player's connection
// (Caller::connection): the card counter last answered to it and when it was
// first answered that value, near enough the moment the card came up on the
// player's screen; the player's last request of any kind; and whether it
// has come back to its reading loop for the next card. A client asks for the
// counter only in the wait for the next card, so a player that asks again
// after it was answered the card in play has finished that card.
struct PlayerView {
    std::string address; // the player's address (Caller::address); empty when not told
    int counter = -1; // last counter answered in this session; -1: none yet
    ServerClock::Steady::time_point shownAt; // when that counter was first answered to it
    ServerClock::Steady::time_point seen; // its last request
    bool back = false; // asked for the counter again after being answered this one
    // It did not come back before the hold for a card ran out: not waited
    // for until it asks for the counter again, running its reading loop.
    bool excused = false;
};

// One group's match, in memory, and the driver thread that runs it: opens
// the session before the scheduled start ("start.dat" "Onn", fresh card
// lists, a restart signal so waiting clients join), gives "neargo" and
// "go", reads the 44 cards at the set pace, lets the first claim of a card
// win it, gives a card up when its time runs out, and ends with the counter
// at 45. Each card is announced by the reading signal first; the card
// counter follows after the lead, and the card's time (its pace, the
// opponents' reactions) counts from the counter's move. Simulated opponents
// claim cards after a reaction time drawn from their strength. Thread-safe:
// the request threads read and claim while the driver moves the match on.
//
// The match keeps pace with its players. After a card ends, the next card's
// reading signal comes the gap later at the earliest, and beyond it waits
// until every player in the match (one whose connection asked anything in
// the kInMatchWithin before the card ended) has come back to its reading
// loop for the next card, at most kHoldBeyondGap more. A player that did
// not come back by then is not waited for again until it asks for the
// counter again: a stalled or vanished player holds the match once, not at
// every card, and one whose link comes back is waited for from then on.
//
// A claim counts for the card its player was shown: one from a connection
// that has not been answered the card in play's counter is for a card
// already over, neither a take nor a fault of this one; the player is told
// another was first, as it was. The take count a player reads is that of
// its card too: 1 for a card already over.
class Match {
public:
    static constexpr std::chrono::seconds kInMatchWithin { 3 };
    static constexpr std::chrono::seconds kHoldBeyondGap { 3 };
    // The answer to a claim of a card already over: another was first.
    static constexpr int kOtherWasFirst = 2;
    // Players' views kept at most; those quiet for a minute go first.
    static constexpr size_t kMaxViews = 20000;
    // A poll answered from a Glance refreshes the player's view (when it
    // was last seen) at most this long after the last one that did.
    static constexpr std::chrono::milliseconds kGlanceFor { 250 };

    // What one connection last learned of the match, kept by its caller
    // between the connection's requests (one request at a time). A poll
    // that would change nothing in the player's view but the moment it was
    // seen is answered from it without the match's lock, so that hundreds
    // of players polling on two threads do not queue behind one another.
    // Anything that could change such an answer (the counter, the phase, a
    // player excused, views dropped) moves the match's generation on and
    // so outdates every glance.
    struct Glance {
        std::string connection; // whose it is: a proxy's connection carries several players
        std::uint64_t generation = 0; // the match's when taken; 0: none
        int counter = 0; // the counter answered, also the player's view's
        // The player is back in its reading loop (or no card is in play):
        // asking for the counter again changes nothing.
        bool settled = false;
        ServerClock::Steady::time_point notedAt; // when the view was last refreshed
    };

    enum class Phase { Idle, Scheduled, Open, Reading, Ended, Stopped };

    // The clock and the seed of the opponents' reactions and the card lists
    // come from outside: the program passes the system clock and a random
    // seed, tests a stepped clock and a fixed seed.
    Match(MatchTiming timing, std::vector<OpponentSpec> opponents, const ServerClock& clock,
        std::uint64_t seed);
    ~Match();
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;

    // A driver thread moves the match on as the clock runs (real clocks
    // only); with a stepped clock, Step() does it.
    void StartDriver();
    void StopDriver();
    // Moves the match on to the clock's now; returns when the next thing is
    // due (time_point::max() when nothing is).
    ServerClock::Steady::time_point Step();

    // Answers of the players' files.
    std::string StartFlag();
    std::string GoSignal();
    // "nbr.txt" as answered to the player on this connection (from this
    // address), noted in its view. glance: the connection's, if its caller
    // keeps one.
    std::string CardCounter(
        const std::string& connection = {}, const std::string& address = {}, Glance* glance = nullptr);
    std::string ReadingSignal();
    // "busy2/count.dat" for the player on this connection.
    std::string TakeCountText(const std::string& connection = {}, const Glance* glance = nullptr);
    // Any request of the player on this connection: it is still there.
    void Seen(const std::string& connection);
    std::string BoardList();
    std::string ReadingList();
    std::string ScheduleText();
    std::string RestartSignal();
    std::string ParticipantRecord();

    // "busy2/count.php": counts one claim of the card in play and returns
    // the number of claims so far; the first claim takes the card. Only a
    // connection that was answered the card in play's counter claims it:
    // one answered an earlier card is answered kOtherWasFirst and counted
    // nowhere. A connection never answered any counter is a client that
    // opened a new connection mid-card (its old one was closed, by a proxy's
    // reload say): it claims the card if a connection from its address was
    // answered the card's counter.
    int Claim(const std::string& client, const std::string& connection);
    // "nicka/mbrnbr<k>set<d>.php": digit k (1..5) of the member number of
    // the client that took a card. The five digits of one client, sent in
    // order, are given to that client's latest take still without a member;
    // a take keeps the number it was given first. Numbers from an address
    // without a take, or from a second address, are kept as credit notes.
    void MemberDigit(const std::string& client, int place, char digit);
    int EnterParticipant();
    int AnnounceEntry();

    // Admin.
    // Schedules the next match; false while one is being read.
    bool ScheduleAt(std::chrono::system_clock::time_point start);
    // The same for the repeating schedule: the go signal is left as it is
    // (a match that has just ended keeps "end" or "nogo") until the next
    // session opens, so every client sees how the last one ended.
    bool ScheduleNext(std::chrono::system_clock::time_point start);
    // ScheduleNext, but false (and nothing changed) also while a session is
    // open: checked under the match's lock, so the driver cannot open it in
    // between.
    bool ScheduleNextUnlessOpen(std::chrono::system_clock::time_point start);
    // Drops a scheduled start whose session has not opened; false otherwise.
    bool Unschedule();
    // The start of the match scheduled, open or being read.
    std::optional<std::chrono::system_clock::time_point> ScheduledStart();
    // Ends the match with "nogo"; false when none is open.
    bool Stop();
    void PulseRestart();

    // What the organiser's view shows of the match, taken at one moment.
    struct Snapshot {
        Phase phase = Phase::Idle;
        std::string schedule; // ScheduleText
        int ordinal = 0;
        int cardInPlay = 0; // CardInPlay
        std::vector<Take> takes;
        std::vector<CreditNote> creditNotes;
        std::map<std::string, PlayerView> views;
    };
    Snapshot Look();

    Phase CurrentPhase();
    int Ordinal();
    // The card whose counter has moved and which nobody has taken yet; 0: none.
    int CardInPlay();
    std::vector<Take> Takes();
    std::vector<CreditNote> CreditNotes();
    const std::vector<OpponentSpec>& Opponents() const { return opponents_; }
    // What the match last showed the player on this connection, if anything.
    std::optional<PlayerView> ViewOf(const std::string& connection);
    // Every player's view, by connection.
    std::map<std::string, PlayerView> Views();

    // The pace, gap and lead in force; a change holds from the next card on.
    MatchTiming Timing();
    void SetTiming(
        std::chrono::milliseconds pace, std::chrono::milliseconds gap, std::chrono::milliseconds lead);

    static const char* PhaseName(Phase phase);

    // A line for the server's log at every change of the reading signal and
    // the counter: "t=SECONDS card=N signal=CODE", "t=... card=N counter=N",
    // "t=... card=N signal=no end=player|opponent|nobody", "t=... counter=45
    // end". SECONDS is the steady clock's (CLOCK_MONOTONIC for the program's),
    // so that other processes on the machine can set their events beside it.
    // Set before the driver starts.
    using EventLog = std::function<void(const std::string&)>;
    void SetEventLog(EventLog log) { log_ = std::move(log); }
    // Called once for every match that ends or is stopped, on the thread that moved it on (the driver, Step's
    // caller or Stop's), outside the match's lock, so it may schedule the next match. Set before the driver
    // starts.
    using EndListener = std::function<void(const MatchOutcome&)>;
    void SetEndListener(EndListener listener) { endListener_ = std::move(listener); }
    // Called once for every match that is played to its end, before its end
    // is shown (the counter beyond 44, "end", the results asked for after
    // them): whatever the players are shown is kept by then. On the thread
    // that moved it on, outside the match's lock; the players' requests
    // meanwhile see the last card over. A stopped match is kept by the end
    // listener. Set before the driver starts.
    using Keeper = std::function<void(const MatchOutcome&)>;
    void SetKeeper(Keeper keeper) { keeper_ = std::move(keeper); }

private:
    using Clock = ServerClock::Steady;
    // Announced: the reading signal names the next card, the counter still
    // shows the one before.
    enum class CardState { None, Announced, InPlay, Done };

    void Run();
    // Moves the match on to now; returns when the next thing is due.
    Clock::time_point Advance(Clock::time_point now);
    Clock::time_point AdvanceSteps(Clock::time_point now);
    class ChangeWatch;
    // Outdates every Glance; under the lock.
    void Changed() { generation_.fetch_add(1); }
    // A glance still true of the match for this connection.
    bool Current(const Glance* glance, const std::string& connection) const
    {
        return glance && glance->generation == generation_.load() && glance->connection == connection;
    }
    void Open(Clock::time_point now);
    // excused: players the card waited for in vain.
    void AnnounceCard(Clock::time_point now, size_t excused);
    void MoveCounter(Clock::time_point now);
    void EndCard(Clock::time_point now, const char* by);
    // The players the next card waits for, now: in the match, not excused,
    // not back for it.
    std::vector<PlayerView*> Awaited();
    PlayerView* ViewFor(const std::string& connection, const std::string& address, Clock::time_point now);
    // Whether the player on this connection was shown the card in play.
    bool ShownCardInPlay(const std::string& connection, const std::string& address) const;
    void Log(Clock::time_point now, const std::string& event);
    void End();
    bool Schedule(std::chrono::system_clock::time_point start, bool keepEndSignal, bool unlessOpen = false);
    // ScheduleText and CardInPlay, under the lock.
    std::string ScheduleTextLocked() const;
    int CardInPlayLocked() const;
    // Keeps a match played to its end and then shows its end (finishing_),
    // and hands a finished match to the end listener (ended_); called
    // without the lock.
    void Deliver();
    std::string ListText(const std::array<int, kCardCount>& cards) const;
    std::chrono::milliseconds ReactionTime(const OpponentSpec& opponent);

    MatchTiming timing_;
    const std::vector<OpponentSpec> opponents_;
    const ServerClock& clock_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread driver_;
    bool stopping_ = false;
    std::mt19937_64 random_;

    Phase phase_ = Phase::Idle;
    Clock::time_point startAt_;
    std::chrono::system_clock::time_point startWall_;
    std::string goSignal_ = words::kWait;
    bool sessionOpen_ = false;
    int ordinal_ = 0;
    // Written under the lock; read without it by polls answered from a glance.
    std::atomic<int> takeCount_ { 0 };
    std::atomic<std::uint64_t> generation_ { 1 };
    CardState cardState_ = CardState::None;
    Clock::time_point counterAt_;
    Clock::time_point counterMovedAt_;
    Clock::time_point cardDeadline_;
    Clock::time_point nextCardAt_;
    Clock::time_point cardEndedAt_;
    bool held_ = false; // the card to come has waited for players
    std::map<std::string, PlayerView> views_; // by connection, this session
    Clock::time_point viewsSweptAt_;
    std::vector<Clock::time_point> opponentClaims_;
    std::string signal_ = words::kNone;
    std::array<int, kCardCount> board_ {};
    std::array<int, kCardCount> order_ {};
    std::vector<Take> takes_;
    std::map<std::string, std::string> digits_;
    std::map<std::string, std::string> firstReporter_; // member -> address, this match
    std::vector<CreditNote> creditNotes_;
    Clock::time_point restartUntil_;
    int participants_ = 0;
    int announcements_ = 0;
    EventLog log_;
    EndListener endListener_;
    Keeper keeper_;
    std::mutex deliverMutex_; // one delivery at a time, in order
    // Played to its end, not yet kept: its end is shown once it is.
    std::optional<MatchOutcome> finishing_;
    std::optional<MatchOutcome> ended_; // not yet handed to the end listener
};

} // namespace tsukikage::server
