#include "server/match/Match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>

namespace tsukikage::server {

namespace {

constexpr auto kNever = std::chrono::steady_clock::time_point::max();
constexpr int kOverCounter = kCardCount + 1; // "nbr.txt" above 44: the match is over

// Share of the pace an opponent of each level (1..5) needs to react, and
// its chance of knowing the card at all.
constexpr double kReactionShare[] = { 0.42, 0.32, 0.24, 0.18, 0.13 };
constexpr double kKnowsCard[] = { 0.70, 0.80, 0.88, 0.94, 0.97 };

} // namespace

// Outdates every glance when the scope it watches moved the counter or the
// phase on; under the match's lock.
class Match::ChangeWatch {
public:
    explicit ChangeWatch(Match& match)
        : match_(match)
        , ordinal_(match.ordinal_)
        , phase_(match.phase_)
    {
    }
    ~ChangeWatch()
    {
        if (match_.ordinal_ != ordinal_ || match_.phase_ != phase_)
            match_.Changed();
    }
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

private:
    Match& match_;
    const int ordinal_;
    const Phase phase_;
};

Match::Match(
    MatchTiming timing, std::vector<OpponentSpec> opponents, const ServerClock& clock, std::uint64_t seed)
    : timing_(timing)
    , opponents_(std::move(opponents))
    , clock_(clock)
    , random_(seed)
{
    std::iota(board_.begin(), board_.end(), 1);
    std::iota(order_.begin(), order_.end(), 1);
    std::shuffle(board_.begin(), board_.end(), random_);
    std::shuffle(order_.begin(), order_.end(), random_);
    opponentClaims_.assign(opponents_.size(), kNever);
}

Match::~Match()
{
    StopDriver();
}

void Match::StartDriver()
{
    std::lock_guard lock(mutex_);
    if (driver_.joinable() || !clock_.Real())
        return;
    stopping_ = false;
    driver_ = std::thread([this] { Run(); });
}

void Match::StopDriver()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (driver_.joinable())
        driver_.join();
}

void Match::Run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto next = Advance(clock_.Now());
        if (ended_ || finishing_) {
            lock.unlock();
            Deliver();
            lock.lock();
            continue;
        }
        if (next == kNever)
            wake_.wait(lock);
        else
            wake_.wait_until(lock, next);
    }
}

Match::Clock::time_point Match::Step()
{
    Clock::time_point next;
    {
        std::lock_guard lock(mutex_);
        next = Advance(clock_.Now());
    }
    wake_.notify_all();
    Deliver();
    // The listener may have scheduled the next match.
    std::lock_guard lock(mutex_);
    return Advance(clock_.Now());
}

void Match::Deliver()
{
    std::lock_guard delivering(deliverMutex_);
    std::optional<MatchOutcome> finishing;
    {
        std::lock_guard lock(mutex_);
        finishing.swap(finishing_);
    }
    if (finishing) {
        if (keeper_)
            keeper_(*finishing);
        std::lock_guard lock(mutex_);
        ChangeWatch watch(*this);
        End();
        Log(clock_.Now(), "counter=" + std::to_string(kCardCount) + " end");
    }
    std::optional<MatchOutcome> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(ended_);
    }
    if (ended && endListener_)
        endListener_(*ended);
}

Match::Clock::time_point Match::Advance(Clock::time_point now)
{
    ChangeWatch watch(*this);
    return AdvanceSteps(now);
}

Match::Clock::time_point Match::AdvanceSteps(Clock::time_point now)
{
    // Several steps can fall due at once (a schedule in the past, a slow
    // wake-up): repeat until nothing is left to do now.
    for (;;) {
        switch (phase_) {
        case Phase::Idle:
        case Phase::Ended:
        case Phase::Stopped:
            return kNever;
        case Phase::Scheduled:
            if (now < startAt_ - timing_.openBefore)
                return startAt_ - timing_.openBefore;
            Open(now);
            continue;
        case Phase::Open:
            if (now >= startAt_) {
                goSignal_ = words::kGo;
                phase_ = Phase::Reading;
                cardState_ = CardState::Done;
                nextCardAt_ = startAt_ + timing_.leadIn;
                continue;
            }
            if (now >= startAt_ - timing_.nearGo) {
                goSignal_ = words::kNearGo;
                return startAt_;
            }
            return startAt_ - timing_.nearGo;
        case Phase::Reading:
            if (finishing_)
                return kNever; // shown ended once it is kept
            if (cardState_ == CardState::Done) {
                if (now < nextCardAt_)
                    return nextCardAt_;
                // Between two cards the next one waits for the players
                // still finishing the last one, up to the cap.
                if (ordinal_ >= 1 && ordinal_ < kCardCount) {
                    const auto cap = nextCardAt_ + kHoldBeyondGap;
                    const std::vector<PlayerView*> awaited = Awaited();
                    if (!awaited.empty() && now < cap) {
                        held_ = true;
                        return cap;
                    }
                    for (PlayerView* view : awaited)
                        view->excused = true;
                    if (!awaited.empty())
                        Changed();
                    AnnounceCard(now, awaited.size());
                    continue;
                }
                AnnounceCard(now, 0);
                continue;
            }
            if (cardState_ == CardState::Announced) {
                if (now < counterAt_)
                    return counterAt_;
                MoveCounter(now);
                continue;
            }
            {
                // The quickest opponent due by now takes the card.
                auto first = std::min_element(opponentClaims_.begin(), opponentClaims_.end());
                if (first != opponentClaims_.end() && *first <= now && *first <= cardDeadline_) {
                    takeCount_ = 1;
                    Take take { ordinal_, order_[ordinal_ - 1], Take::By::Opponent, {},
                        static_cast<int>(first - opponentClaims_.begin()), {},
                        static_cast<int>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(*first - counterMovedAt_)
                                .count()),
                        0 };
                    takes_.push_back(take);
                    EndCard(now, "opponent");
                    continue;
                }
                if (now >= cardDeadline_) {
                    // Given up: the take counter says someone took it, so
                    // every client leaves the card.
                    takeCount_ = 1;
                    takes_.push_back(
                        Take { ordinal_, order_[ordinal_ - 1], Take::By::Nobody, {}, -1, {}, -1, 0 });
                    EndCard(now, "nobody");
                    continue;
                }
                const auto due = first == opponentClaims_.end() ? kNever : *first;
                return std::min(due, cardDeadline_);
            }
        }
    }
}

std::vector<PlayerView*> Match::Awaited()
{
    std::vector<PlayerView*> awaited;
    for (auto& [connection, view] : views_) {
        const bool inMatch = view.counter >= 0 && view.seen >= cardEndedAt_ - kInMatchWithin;
        const bool backForNext = view.counter == ordinal_ && view.back;
        if (inMatch && !view.excused && !backForNext)
            awaited.push_back(&view);
    }
    return awaited;
}

PlayerView* Match::ViewFor(const std::string& connection, const std::string& address, Clock::time_point now)
{
    auto it = views_.find(connection);
    if (it != views_.end())
        return &it->second;
    if (views_.size() >= kMaxViews && now - viewsSweptAt_ >= std::chrono::seconds(1)) {
        viewsSweptAt_ = now;
        for (auto v = views_.begin(); v != views_.end();)
            v = now - v->second.seen > std::chrono::minutes(1) ? views_.erase(v) : std::next(v);
        Changed();
    }
    if (views_.size() >= kMaxViews)
        return nullptr;
    PlayerView& view = views_.emplace(connection, PlayerView {}).first->second;
    view.address = address;
    return &view;
}

void Match::Open(Clock::time_point now)
{
    std::shuffle(board_.begin(), board_.end(), random_);
    std::shuffle(order_.begin(), order_.end(), random_);
    phase_ = Phase::Open;
    sessionOpen_ = true;
    goSignal_ = words::kWait;
    ordinal_ = 0;
    takeCount_ = 0;
    cardState_ = CardState::None;
    signal_ = words::kNone;
    takes_.clear();
    views_.clear();
    Changed();
    held_ = false;
    digits_.clear();
    firstReporter_.clear();
    creditNotes_.clear();
    participants_ = 0;
    announcements_ = 0;
    // Clients waiting on the initial screen restart and join.
    restartUntil_ = now + timing_.restartPulse;
}

void Match::AnnounceCard(Clock::time_point now, size_t excused)
{
    const int next = ordinal_ + 1;
    if (next > kCardCount) {
        // Kept first (Deliver, outside the lock), then shown.
        finishing_ = MatchOutcome { startWall_, false, true, takes_ };
        return;
    }
    // The reading comes first: a client polls the signal and then the
    // counter, so a signal that changed no later than the counter is never
    // missed, and the recording is on its way by the time the card shows.
    // Signal 1 plays rcod.mp3, N plays rcodN.mp3: the card's own recording.
    signal_ = std::to_string(order_[next - 1]);
    cardState_ = CardState::Announced;
    counterAt_ = now + timing_.lead;
    std::string line = "card=" + std::to_string(next) + " signal=" + signal_;
    // Held beyond the gap for players still finishing the card before.
    if (held_) {
        held_ = false;
        line += " held="
            + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - nextCardAt_).count())
            + "ms";
        if (excused > 0)
            line += " excused=" + std::to_string(excused);
    }
    Log(now, line);
}

void Match::MoveCounter(Clock::time_point now)
{
    ++ordinal_;
    takeCount_ = 0;
    cardState_ = CardState::InPlay;
    counterMovedAt_ = now;
    cardDeadline_ = now + timing_.pace;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (size_t i = 0; i < opponents_.size(); ++i) {
        const int level = std::clamp(opponents_[i].level, 1, 5);
        opponentClaims_[i]
            = chance(random_) < kKnowsCard[level - 1] ? now + ReactionTime(opponents_[i]) : kNever;
    }
    Log(now, "card=" + std::to_string(ordinal_) + " counter=" + std::to_string(ordinal_));
}

std::chrono::milliseconds Match::ReactionTime(const OpponentSpec& opponent)
{
    const int level = std::clamp(opponent.level, 1, 5);
    // Reaction times spread like a person's: mostly near the mean, now and
    // then much slower, never instant.
    std::lognormal_distribution<double> spread(0.0, 0.25);
    const double share = std::clamp(kReactionShare[level - 1] * spread(random_), 0.06, 0.9);
    return std::chrono::milliseconds(
        static_cast<long long>(share * static_cast<double>(timing_.pace.count())));
}

void Match::EndCard(Clock::time_point now, const char* by)
{
    cardState_ = CardState::Done;
    signal_ = words::kNone;
    std::fill(opponentClaims_.begin(), opponentClaims_.end(), kNever);
    cardEndedAt_ = now;
    nextCardAt_ = now + timing_.gap;
    Log(now, "card=" + std::to_string(ordinal_) + " signal=no end=" + by);
}

void Match::Log(Clock::time_point now, const std::string& event)
{
    if (!log_)
        return;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "t=%lld.%06lld ", static_cast<long long>(micros / 1000000),
        static_cast<long long>(micros % 1000000));
    log_(stamp + event);
}

void Match::End()
{
    ended_ = MatchOutcome { startWall_, false, true, takes_ };
    phase_ = Phase::Ended;
    ordinal_ = kOverCounter;
    cardState_ = CardState::Done;
    signal_ = words::kNone;
    sessionOpen_ = false;
    goSignal_ = words::kEnd;
}

std::string Match::StartFlag()
{
    std::lock_guard lock(mutex_);
    return sessionOpen_ ? words::kSessionOpen : words::kSessionClosed;
}

std::string Match::GoSignal()
{
    std::lock_guard lock(mutex_);
    return goSignal_;
}

std::string Match::CardCounter(const std::string& connection, const std::string& address, Glance* glance)
{
    // Asked again on a connection that has nothing new to learn: the same
    // answer, and the view's last sighting is fresh enough.
    if (Current(glance, connection) && glance->settled && clock_.Now() - glance->notedAt < kGlanceFor)
        return std::to_string(glance->counter);
    bool cameBack = false;
    std::string answer;
    {
        std::lock_guard lock(mutex_);
        answer = std::to_string(ordinal_);
        const auto now = clock_.Now();
        PlayerView* view = connection.empty() ? nullptr : ViewFor(connection, address, now);
        if (view) {
            view->seen = now;
            // A client asks for the counter only in its reading loop: one
            // that does is running the match again, however far behind.
            view->excused = false;
            if (view->counter == ordinal_) {
                // Asked again: the player is back in its loop, waiting for
                // the next card.
                if (!view->back && ordinal_ >= 1 && phase_ == Phase::Reading) {
                    view->back = true;
                    cameBack = true;
                }
            } else {
                view->counter = ordinal_;
                view->shownAt = now;
                view->back = false;
            }
        }
        if (glance) {
            if (view) {
                glance->connection = connection;
                glance->generation = generation_.load();
                glance->counter = ordinal_;
                glance->settled = view->back || ordinal_ < 1 || phase_ != Phase::Reading;
                glance->notedAt = now;
            } else {
                glance->generation = 0;
            }
        }
    }
    // The next card may have been waiting for this player.
    if (cameBack)
        wake_.notify_all();
    return answer;
}

void Match::Seen(const std::string& connection)
{
    std::lock_guard lock(mutex_);
    if (const auto it = views_.find(connection); it != views_.end())
        it->second.seen = clock_.Now();
}

bool Match::ShownCardInPlay(const std::string& connection, const std::string& address) const
{
    if (const auto view = views_.find(connection); view != views_.end())
        return view->second.counter == ordinal_;
    if (address.empty())
        return false;
    return std::any_of(views_.begin(), views_.end(), [&](const auto& entry) {
        return entry.second.address == address && entry.second.counter == ordinal_;
    });
}

std::optional<PlayerView> Match::ViewOf(const std::string& connection)
{
    std::lock_guard lock(mutex_);
    const auto it = views_.find(connection);
    if (it == views_.end())
        return std::nullopt;
    return it->second;
}

std::map<std::string, PlayerView> Match::Views()
{
    std::lock_guard lock(mutex_);
    return views_;
}

MatchTiming Match::Timing()
{
    std::lock_guard lock(mutex_);
    return timing_;
}

void Match::SetTiming(
    std::chrono::milliseconds pace, std::chrono::milliseconds gap, std::chrono::milliseconds lead)
{
    {
        std::lock_guard lock(mutex_);
        timing_.pace = pace;
        timing_.gap = gap;
        timing_.lead = lead;
    }
    wake_.notify_all();
}

std::string Match::ReadingSignal()
{
    std::lock_guard lock(mutex_);
    return signal_;
}

std::string Match::TakeCountText(const std::string& connection, const Glance* glance)
{
    // The connection was answered the counter in force: its card is the
    // one in play.
    if (Current(glance, connection))
        return std::to_string(takeCount_.load());
    std::lock_guard lock(mutex_);
    // A player still on a card already over reads that it was taken.
    if (phase_ == Phase::Reading && !connection.empty()) {
        if (const auto it = views_.find(connection);
            it != views_.end() && it->second.counter >= 1 && it->second.counter < ordinal_)
            return "1";
    }
    return std::to_string(takeCount_.load());
}

std::string Match::ListText(const std::array<int, kCardCount>& cards) const
{
    std::string text = ",";
    for (const int card : cards)
        text += std::to_string(card) + ",";
    return text;
}

std::string Match::BoardList()
{
    std::lock_guard lock(mutex_);
    return ListText(board_);
}

std::string Match::ReadingList()
{
    std::lock_guard lock(mutex_);
    return ListText(order_);
}

std::string Match::ScheduleText()
{
    std::lock_guard lock(mutex_);
    return ScheduleTextLocked();
}

std::string Match::ScheduleTextLocked() const
{
    if (phase_ != Phase::Scheduled && phase_ != Phase::Open && phase_ != Phase::Reading)
        return words::kNotInService;
    const std::time_t time = std::chrono::system_clock::to_time_t(startWall_);
    std::tm local {};
    localtime_r(&time, &local);
    char text[16];
    // A start on a later day than today is not told yet: the clients read
    // a time of day as today's. They show "Not in service" until that day.
    if (phase_ == Phase::Scheduled) {
        const std::time_t nowTime = std::chrono::system_clock::to_time_t(clock_.WallNow());
        std::tm today {};
        localtime_r(&nowTime, &today);
        if (today.tm_year != local.tm_year || today.tm_yday != local.tm_yday)
            return words::kNotInService;
    }
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string Match::RestartSignal()
{
    std::lock_guard lock(mutex_);
    return clock_.Now() < restartUntil_ ? "1" : "0";
}

std::string Match::ParticipantRecord()
{
    std::lock_guard lock(mutex_);
    const std::time_t time = std::chrono::system_clock::to_time_t(clock_.WallNow());
    std::tm local {};
    localtime_r(&time, &local);
    char date[32];
    std::snprintf(date, sizeof date, "%04d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // The client reads the participant number from the first field.
    return std::to_string(participants_) + "," + date;
}

int Match::Claim(const std::string& client, const std::string& connection)
{
    std::lock_guard lock(mutex_);
    // Only a card that has been read can be claimed: before the first card
    // and after a stop nothing is counted.
    if ((phase_ != Phase::Reading && phase_ != Phase::Ended) || ordinal_ < 1)
        return takeCount_.load();
    // A press on a card the player was shown before this one: that card is
    // over, and the claim is neither a take nor a fault of this one.
    if (!ShownCardInPlay(connection, client))
        return kOtherWasFirst;
    const int count = ++takeCount_;
    const auto now = clock_.Now();
    if (count == 1 && cardState_ == CardState::InPlay) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - counterMovedAt_);
        takes_.push_back(Take { ordinal_, order_[ordinal_ - 1], Take::By::Player, client, -1, {},
            static_cast<int>(ms.count()), 0 });
        EndCard(now, "player");
        wake_.notify_all();
    } else if (!takes_.empty() && takes_.back().ordinal == ordinal_) {
        ++takes_.back().faults;
    }
    return count;
}

void Match::MemberDigit(const std::string& client, int place, char digit)
{
    // Half-sent numbers and notes of one match, bounded against a flood.
    constexpr size_t kMaxPending = 1024;
    constexpr size_t kMaxNotes = 1000;
    std::lock_guard lock(mutex_);
    if (!digits_.count(client) && digits_.size() >= kMaxPending)
        return;
    std::string& digits = digits_[client];
    if (place == 1)
        digits.clear();
    if (static_cast<int>(digits.size()) != place - 1) {
        digits_.erase(client); // out of order: wait for a fresh first digit
        return;
    }
    digits += digit;
    if (digits.size() < 5)
        return;
    const std::string member = digits;
    digits_.erase(client);

    auto take = std::find_if(takes_.rbegin(), takes_.rend(), [&client](const Take& t) {
        return t.by == Take::By::Player && t.client == client && t.member.empty();
    });
    const int ordinal = take == takes_.rend() ? 0 : take->ordinal;
    if (take != takes_.rend())
        take->member = member;
    const bool tookAny = std::any_of(takes_.begin(), takes_.end(),
        [&client](const Take& t) { return t.by == Take::By::Player && t.client == client; });
    bool otherFirst = false;
    std::string firstClient;
    if (const auto known = firstReporter_.find(member); known != firstReporter_.end()) {
        otherFirst = known->second != client;
        firstClient = known->second;
    } else if (firstReporter_.size() < kMaxPending * 4) {
        firstReporter_.emplace(member, client);
    }
    if ((!tookAny || otherFirst) && creditNotes_.size() < kMaxNotes)
        creditNotes_.push_back(
            CreditNote { member, client, otherFirst ? firstClient : std::string(), !tookAny, ordinal });
}

int Match::EnterParticipant()
{
    std::lock_guard lock(mutex_);
    return ++participants_;
}

int Match::AnnounceEntry()
{
    std::lock_guard lock(mutex_);
    return ++announcements_;
}

bool Match::ScheduleAt(std::chrono::system_clock::time_point start)
{
    return Schedule(start, false);
}

bool Match::ScheduleNext(std::chrono::system_clock::time_point start)
{
    return Schedule(start, true);
}

bool Match::ScheduleNextUnlessOpen(std::chrono::system_clock::time_point start)
{
    return Schedule(start, true, true);
}

bool Match::Schedule(std::chrono::system_clock::time_point start, bool keepEndSignal, bool unlessOpen)
{
    {
        std::lock_guard lock(mutex_);
        if (phase_ == Phase::Reading || (unlessOpen && phase_ == Phase::Open))
            return false;
        ChangeWatch watch(*this);
        const auto wallNow = clock_.WallNow();
        startWall_ = start;
        startAt_ = clock_.Now() + std::chrono::duration_cast<Clock::duration>(start - wallNow);
        // An open session stays open with its card lists, which clients may
        // have fetched already; only the start moves.
        if (phase_ != Phase::Open) {
            phase_ = Phase::Scheduled;
            sessionOpen_ = false;
        }
        // The session's opening sets "wait" anyway; until then the schedule
        // leaves the end of the last match ("end", "nogo") for all to see.
        if (!keepEndSignal)
            goSignal_ = words::kWait;
    }
    wake_.notify_all();
    return true;
}

bool Match::Unschedule()
{
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Scheduled)
        return false;
    ChangeWatch watch(*this);
    phase_ = Phase::Idle;
    return true;
}

std::optional<std::chrono::system_clock::time_point> Match::ScheduledStart()
{
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Scheduled && phase_ != Phase::Open && phase_ != Phase::Reading)
        return std::nullopt;
    return startWall_;
}

bool Match::Stop()
{
    {
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::Open && phase_ != Phase::Reading && phase_ != Phase::Scheduled)
            return false;
        // Played to its end: its end is being kept and shown.
        if (finishing_)
            return false;
        ChangeWatch watch(*this);
        // A match whose session opened is kept in the history; a start
        // called off before that is none.
        if (phase_ != Phase::Scheduled)
            ended_ = MatchOutcome { startWall_, true, true, takes_ };
        else
            ended_ = MatchOutcome { startWall_, true, false, {} };
        if (phase_ == Phase::Reading) {
            // Clients waiting for the next card watch only the counter: move
            // it on, so they read the "nogo" of the next card.
            ordinal_ = std::min(ordinal_ + 1, kOverCounter);
        }
        phase_ = Phase::Stopped;
        goSignal_ = words::kNoGo;
        sessionOpen_ = false;
        takeCount_ = 0;
        cardState_ = CardState::Done;
        signal_ = words::kNone;
        std::fill(opponentClaims_.begin(), opponentClaims_.end(), kNever);
        Log(clock_.Now(), "counter=" + std::to_string(ordinal_) + " signal=no stopped");
    }
    wake_.notify_all();
    Deliver();
    return true;
}

void Match::PulseRestart()
{
    std::lock_guard lock(mutex_);
    restartUntil_ = clock_.Now() + timing_.restartPulse;
}

Match::Snapshot Match::Look()
{
    std::lock_guard lock(mutex_);
    return Snapshot { phase_, ScheduleTextLocked(), ordinal_, CardInPlayLocked(), takes_, creditNotes_,
        views_ };
}

Match::Phase Match::CurrentPhase()
{
    std::lock_guard lock(mutex_);
    return phase_;
}

int Match::CardInPlay()
{
    std::lock_guard lock(mutex_);
    return CardInPlayLocked();
}

int Match::CardInPlayLocked() const
{
    return cardState_ == CardState::InPlay && ordinal_ >= 1 && ordinal_ <= kCardCount ? order_[ordinal_ - 1]
                                                                                      : 0;
}

int Match::Ordinal()
{
    std::lock_guard lock(mutex_);
    return ordinal_;
}

std::vector<CreditNote> Match::CreditNotes()
{
    std::lock_guard lock(mutex_);
    return creditNotes_;
}

std::vector<Take> Match::Takes()
{
    std::lock_guard lock(mutex_);
    return takes_;
}

const char* Match::PhaseName(Phase phase)
{
    switch (phase) {
    case Phase::Idle:
        return "idle";
    case Phase::Scheduled:
        return "scheduled";
    case Phase::Open:
        return "open";
    case Phase::Reading:
        return "reading";
    case Phase::Ended:
        return "ended";
    case Phase::Stopped:
        return "stopped";
    }
    return "idle";
}

} // namespace tsukikage::server
