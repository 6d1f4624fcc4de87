/*
 * Runs the per-address registration protocol: the busy mark with its line, turns, rests and hourly
 * budget, the nickname positions, the checks and the address quotas, all in maps keyed by
 * AddressKey and guarded by mutex_. Each public request locks, reads the steady clock once and
 * works from that one instant. A client fills positions with SetPosition, then RequestCheck
 * assembles the nickname and hands it to the member book. The store thread answers through
 * Written, which records the verdict that CheckStateText, TakenText and CounterText then report.
 */
#include "server/match/Registration.h"

#include "server/base/Address.h"
#include "server/match/Report.h"

#include "net/ServerTextCodec.h"

#include <QString>

#include <algorithm>

namespace tsukikage::server {

// Cheap length rules come first: the code must be a whole number of four-symbol groups and no
// longer than kNicknamePositions. Then it must decode and re-encode to itself, have no control
// characters, no report separator, not read as a report word, and not be blank.
bool IsAcceptableNickname(const std::string& code)
{
    if (code.empty() || code.size() % 4 != 0 || code.size() > static_cast<size_t>(kNicknamePositions))
        return false;
    const QString encoded = QString::fromStdString(code);
    const QString name = DecodeServerText(encoded);
    // Only the canonical form: a code that decodes to something else (a
    // stray byte, "0041" for "gg41") would let one name register twice.
    if (name.contains(QChar(0xFFFD)) || EncodeServerText(name) != encoded)
        return false;
    for (const QChar ch : name) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return false;
    }
    if (HasReportSeparator(name) || LooksLikeServerWord(name))
        return false;
    return !name.trimmed().isEmpty();
}

Registration::Registration(
    MemberBook& members, const ServerClock& clock, const Log& log, int registrationsPerHour)
    : members_(members)
    , clock_(clock)
    , log_(log)
    , perHour_(registrationsPerHour)
{
}

bool Registration::MarkAlive(const ClientState& state, Clock::time_point now)
{
    return state.markSince && now < state.markUntil;
}

// Requires a running mark, since markSince is dereferenced. Taken at t and let go at t+20s:
// restUntil becomes t+40s and a 20s hold is recorded. If the quota table is full, QuotaOf gives
// null and the hold goes unrecorded.
void Registration::EndMark(const std::string& key, ClientState& state, Clock::time_point end)
{
    // As long again before a new one; and the hour's budget is spent by it.
    const Clock::duration held = end - *state.markSince;
    state.restUntil = end + held;
    state.markSince.reset();
    if (Quota* quota = QuotaOf(key, end, true))
        quota->holds.emplace_back(end, held);
}

// A mark that ran out ends at its markUntil rather than now, so a late poll does not lengthen the
// rest or the hold charged to the budget.
void Registration::Expire(const std::string& key, ClientState& state, Clock::time_point now)
{
    if (state.markSince && !MarkAlive(state, now))
        EndMark(key, state, state.markUntil);
}

// Holds older than kQuotaWindow are pruned by QuotaOf before the sum. An address with no quota
// entry has the whole kMarkBudget.
Registration::Clock::duration Registration::BudgetLeft(const std::string& key, Clock::time_point now)
{
    Clock::duration left = kMarkBudget;
    if (const Quota* quota = QuotaOf(key, now, false))
        for (const auto& [end, held] : quota->holds)
            left -= held;
    return left;
}

// Expire runs first so that restUntil reflects a mark that has just run out. Then rest, quota and
// budget must each allow the take.
bool Registration::MayTake(const std::string& key, Clock::time_point now)
{
    if (const auto it = clients_.find(key); it != clients_.end()) {
        Expire(key, it->second, now);
        if (now < it->second.restUntil)
            return false;
    }
    if (const Quota* quota = QuotaOf(key, now, false); quota && OverQuota(*quota))
        return false;
    return BudgetLeft(key, now) > Clock::duration::zero();
}

// No one has a turn while any mark is alive, so the mark's own holder is never made to wait by a
// turn. Waiters that stopped asking for longer than kWaitRemembered leave the line first.
std::optional<std::string> Registration::Turn(Clock::time_point now)
{
    for (const auto& [key, state] : clients_)
        if (MarkAlive(state, now))
            return std::nullopt;
    for (auto it = waiting_.begin(); it != waiting_.end();)
        it = now - it->second.last > kWaitRemembered ? waiting_.erase(it) : std::next(it);
    // The current turn keeps its place only while it still waits and may take. A turn that lasted
    // kTurn unused drops it from the line. A waiter that merely cannot take yet loses the turn but
    // stays in line.
    if (turnOf_) {
        const bool waits = waiting_.count(*turnOf_) > 0;
        if (waits && now - turnSince_ >= kTurn)
            waiting_.erase(*turnOf_); // its turn went by unused: out of line
        else if (waits && MayTake(*turnOf_, now))
            return turnOf_;
        turnOf_.reset();
    }
    // The longest waiting of those that may take it now.
    const Waiter* first = nullptr;
    // The strict comparison keeps the earliest waiter, or the first in key order among equal
    // times. Among those that may take, turnOf_ ends on the one that waited longest.
    for (const auto& [key, waiter] : waiting_) {
        if ((!first || waiter.since < first->since) && MayTake(key, now)) {
            first = &waiter;
            turnOf_ = key;
        }
    }
    // kTurn is counted from the moment a new turn is chosen.
    if (turnOf_)
        turnSince_ = now;
    return turnOf_;
}

// A waiter's since is set only on entry, so repeated polls keep its place, and only last is
// refreshed. Once the line holds kMaxClients, a new key is still told to wait but is not queued.
bool Registration::MustWait(const std::string& key, Clock::time_point now)
{
    bool wait = HeldByOther(key, now);
    if (!wait) {
        const auto turn = Turn(now);
        wait = turn && *turn != key;
    }
    if (wait) {
        auto it = waiting_.find(key);
        if (it == waiting_.end() && waiting_.size() < kMaxClients)
            it = waiting_.emplace(key, Waiter { now, now }).first;
        if (it != waiting_.end())
            it->second.last = now;
    }
    return wait;
}

// Dropping a client also drops its positions and verdict. This runs only when a new client is to
// be added.
void Registration::ForgetIdle(Clock::time_point now)
{
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (now - it->second.touched > kIdleLifetime)
            it = clients_.erase(it);
        else
            ++it;
    }
}

// Gives null when the table is still full after idle clients are forgotten; every caller treats
// that as a refusal.
Registration::ClientState* Registration::StateOf(const std::string& key, Clock::time_point now)
{
    auto it = clients_.find(key);
    if (it == clients_.end()) {
        ForgetIdle(now);
        if (clients_.size() >= kMaxClients)
            return nullptr;
        it = clients_.emplace(key, ClientState {}).first;
    }
    it->second.touched = now;
    return &it->second;
}

bool Registration::HeldByOther(const std::string& key, Clock::time_point now) const
{
    for (const auto& [other, state] : clients_) {
        if (other != key && MarkAlive(state, now))
            return true;
    }
    return false;
}

// With create false, an unknown key gives null and nothing is added. An existing entry is always
// pruned to the last kQuotaWindow.
Registration::Quota* Registration::QuotaOf(const std::string& key, Clock::time_point now, bool create)
{
    auto it = quotas_.find(key);
    if (it == quotas_.end()) {
        if (!create)
            return nullptr;
        // Addresses with nothing in the last hour are forgotten whenever
        // the table has doubled since the last sweep.
        if (quotas_.size() >= 2 * std::max<size_t>(quotasAtLastSweep_, 64)) {
            for (auto q = quotas_.begin(); q != quotas_.end();) {
                // The bindings follow the declaration order of Quota's fields. Each deque is in
                // time order, so its back is its newest entry.
                const auto& [registrations, checks, holds, told] = q->second;
                const bool recent = (!registrations.empty() && now - registrations.back() < kQuotaWindow)
                    || (!checks.empty() && now - checks.back() < kQuotaWindow)
                    || (!holds.empty() && now - holds.back().first < kQuotaWindow);
                q = recent ? std::next(q) : quotas_.erase(q);
            }
            quotasAtLastSweep_ = quotas_.size();
        }
        // At the hard cap callers get null: RequestCheck refuses, while EndMark and Written skip
        // recording.
        if (quotas_.size() >= kMaxQuotas)
            return nullptr;
        it = quotas_.emplace(key, Quota {}).first;
    }
    Quota& quota = it->second;
    for (auto* times : { &quota.registrations, &quota.checks }) {
        while (!times->empty() && now - times->front() >= kQuotaWindow)
            times->pop_front();
    }
    while (!quota.holds.empty() && now - quota.holds.front().first >= kQuotaWindow)
        quota.holds.pop_front();
    // Clearing told lets the limit be logged again the next time it is reached.
    if (!OverQuota(quota))
        quota.told = false;
    return &quota;
}

// With the default of 5, either 5 registrations or 30 checks in the window puts an address over
// its quota. A non-positive perHour_ disables both limits.
bool Registration::OverQuota(const Quota& quota) const
{
    if (perHour_ <= 0)
        return false;
    return quota.registrations.size() >= static_cast<size_t>(perHour_)
        || quota.checks.size() >= static_cast<size_t>(perHour_) * kChecksPerRegistration;
}

// "1" means busy and "0" free. MustWait runs first, so a refused address also joins the line. A
// holder reads "0" even after its budget is used up by the hold itself.
std::string Registration::BusyText(const std::string& client)
{
    const std::string key = AddressKey(client);
    std::lock_guard lock(mutex_);
    const auto now = clock_.Now();
    if (MustWait(key, now))
        return "1";
    // An address over its quota, or one that has held the mark its hour's
    // share, is told to wait, as the client can say.
    const Quota* quota = QuotaOf(key, now, false);
    if (quota && OverQuota(*quota))
        return "1";
    const auto it = clients_.find(key);
    const bool holds = it != clients_.end() && MarkAlive(it->second, now);
    return holds || BudgetLeft(key, now) > Clock::duration::zero() ? "0" : "1";
}

// MustWait comes first so an address that is not on turn is queued instead of taking the mark.
bool Registration::TakeMark(const std::string& client)
{
    const std::string key = AddressKey(client);
    std::lock_guard lock(mutex_);
    const auto now = clock_.Now();
    if (MustWait(key, now))
        return false;
    ClientState* state = StateOf(key, now);
    if (!state)
        return false;
    Expire(key, *state, now);
    // Taking it again while holding it does not make it last longer.
    if (state->markSince)
        return true;
    if (!MayTake(key, now))
        return false;
    state->markSince = now;
    // The hold is capped by what is left of the hour's budget: after 40s held earlier, only 20s
    // remain, so markUntil becomes now+20s.
    state->markUntil = now + std::min<Clock::duration>(kMarkHold, BudgetLeft(key, now));
    // Taking the mark leaves the line and ends its own turn.
    waiting_.erase(key);
    if (turnOf_ == key)
        turnOf_.reset();
    return true;
}

// An unknown client is ignored. Expire first ends a mark that already ran out at its own end, so
// only a live mark ends now.
void Registration::ReleaseMark(const std::string& client)
{
    const std::string key = AddressKey(client);
    std::lock_guard lock(mutex_);
    const auto now = clock_.Now();
    const auto it = clients_.find(key);
    if (it == clients_.end())
        return;
    ClientState& state = it->second;
    Expire(key, state, now);
    if (state.markSince)
        EndMark(key, state, now);
}

// The line is pruned only in Turn, so only waiters that asked within kWaitRemembered are counted
// here.
Registration::MarkState Registration::Mark()
{
    std::lock_guard lock(mutex_);
    const auto now = clock_.Now();
    MarkState state;
    for (const auto& [key, client] : clients_)
        if (MarkAlive(client, now))
            state.holder = key;
    state.waiting = static_cast<size_t>(std::count_if(waiting_.begin(), waiting_.end(),
        [now](const auto& waiter) { return now - waiter.second.last <= kWaitRemembered; }));
    return state;
}

// Positions are 1-based and a code indexes kNicknameSymbols from 1. The client need not hold the
// mark, but another's mark blocks it.
bool Registration::SetPosition(const std::string& client, int position, int code)
{
    if (position < 1 || position > kNicknamePositions || code < 0 || code > kNicknameSymbolCount)
        return false;
    const std::string key = AddressKey(client);
    std::lock_guard lock(mutex_);
    const auto now = clock_.Now();
    if (HeldByOther(key, now))
        return false;
    ClientState* state = StateOf(key, now);
    if (!state)
        return false;
    state->symbols[position - 1] = code == 0 ? 0 : kNicknameSymbols[code - 1];
    // New positions make an earlier verdict stale.
    state->checkDone = false;
    return true;
}

// The verdict is cleared before any refusal. A refused check therefore leaves checkDone false, and
// polling never sees it end.
bool Registration::RequestCheck(const std::string& client)
{
    const std::string key = AddressKey(client);
    std::string code;
    unsigned long check = 0;
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_.Now();
        ClientState* state = StateOf(key, now);
        if (!state)
            return false;
        // Whatever follows, an earlier verdict is not this check's, nor is
        // one still being written.
        state->number.reset();
        state->taken = false;
        state->checkDone = false;
        state->check = 0;
        if (HeldByOther(key, now))
            return false;
        Quota* quota = QuotaOf(key, now, true);
        if (!quota || OverQuota(*quota)) {
            if (quota && !quota->told) {
                quota->told = true;
                log_.Line("registrations from " + key + " refused for now: an address may register "
                    + std::to_string(perHour_) + " members and ask for "
                    + std::to_string(perHour_ * kChecksPerRegistration) + " checks an hour");
            }
            return false;
        }
        // The check is counted before the nickname is assembled, so malformed attempts use up the
        // quota too.
        quota->checks.push_back(now);

        // The nickname is the run of symbols from position 1; a symbol after
        // an empty position means the positions are not one nickname.
        bool gap = false;
        bool broken = false;
        for (const char symbol : state->symbols) {
            if (symbol == 0)
                gap = true;
            else if (gap)
                broken = true;
            else
                code += symbol;
        }
        // A broken or refused nickname ends at once as taken, without going to the store or using
        // a member number.
        if (broken || !IsAcceptableNickname(code)) {
            state->taken = true;
            state->checkDone = true;
            return true;
        }
        // Check numbers start at 1, keeping 0 for "none", and Written matches its answer by this
        // number.
        check = ++checks_;
        state->check = check;
    }
    // Written by the store's thread; the check ends when it is.
    members_.Register(
        code, [this, key, check](const GroupStore::Added& added) { Written(key, check, added); });
    return true;
}

// The registration counts toward the quota even when the client is gone or has started a newer
// check. Such a stale answer changes no client's verdict.
void Registration::Written(const std::string& key, unsigned long check, const GroupStore::Added& added)
{
    std::lock_guard lock(mutex_);
    const auto now = clock_.Now();
    if (added.outcome == GroupStore::Added::Outcome::Registered) {
        if (Quota* quota = QuotaOf(key, now, true))
            quota->registrations.push_back(now);
    }
    const auto it = clients_.find(key);
    ClientState* state = it != clients_.end() && it->second.check == check ? &it->second : nullptr;
    if (state)
        state->check = 0;
    switch (added.outcome) {
    case GroupStore::Added::Outcome::Registered:
        if (state) {
            state->number = added.number;
            state->checkDone = true;
        }
        return;
    case GroupStore::Added::Outcome::Taken:
        if (state) {
            state->taken = true;
            state->checkDone = true;
        }
        return;
    case GroupStore::Added::Outcome::NumbersUsedUp:
        if (failureLog_.Due())
            log_.Line("cannot register a member: every member number up to "
                + std::to_string(kHighestMemberNumber) + " is given");
        return;
    // A failure, like NumbersUsedUp, leaves checkDone false, so the client's check never ends. It
    // only clears the pending check number.
    case GroupStore::Added::Outcome::Failed:
        break;
    }
    if (failureLog_.Due()) {
        std::string line = "cannot register a member: " + added.error;
        if (failureLog_.suppressed() > 0)
            line += " (and " + std::to_string(failureLog_.suppressed()) + " more since the last message)";
        log_.Line(line);
    }
}

// An unknown client, or one whose check has not ended, reads "1".
std::string Registration::CheckStateText(const std::string& client)
{
    const std::string key = AddressKey(client);
    std::lock_guard lock(mutex_);
    const auto it = clients_.find(key);
    return it != clients_.end() && it->second.checkDone ? "0" : "1";
}

std::string Registration::TakenText(const std::string& client)
{
    const std::string key = AddressKey(client);
    std::lock_guard lock(mutex_);
    const auto it = clients_.find(key);
    return it != clients_.end() && it->second.checkDone && it->second.taken ? "1" : "0";
}

// The member book's next number is read after the lock is released.
std::string Registration::CounterText(const std::string& client)
{
    const std::string key = AddressKey(client);
    {
        std::lock_guard lock(mutex_);
        const auto it = clients_.find(key);
        // The client takes counter - 1 as its number: answer its own.
        if (it != clients_.end() && it->second.number)
            return std::to_string(*it->second.number + 1);
    }
    return std::to_string(members_.NextNumber());
}

} // namespace tsukikage::server
