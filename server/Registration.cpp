/*
 * Keeps each client's registration in a map keyed by the client string and guarded by one mutex.
 * SetPosition fills a fixed array of symbols, and RequestCheck joins them into a code, vets it
 * with IsAcceptableNickname and asks the member store to add it. The Text methods then answer
 * polls from the stored verdict. StateOf creates entries on first use and sweeps out those left
 * untouched for kIdleLifetime. The busy mark is a start time per client, and it counts only while
 * younger than kMarkLifetime.
 */
#include "Registration.h"

#include "net/ServerTextCodec.h"

#include <QString>

namespace tsukikage::server {

bool IsAcceptableNickname(const std::string& code)
{
    // Length is checked first: the code must be whole groups of four characters and no longer than
    // kPositions, so 8 characters pass this test and 6 do not.
    if (code.empty() || code.size() % 4 != 0 || code.size() > static_cast<size_t>(Registration::kPositions))
        return false;
    const QString encoded = QString::fromStdString(code);
    const QString name = DecodeServerText(encoded);
    // Only the canonical form: a code that decodes to something else (a
    // stray byte, "0041" for "gg41") would let one name register twice.
    if (name.contains(QChar(0xFFFD)) || EncodeServerText(name) != encoded)
        return false;
    // Control characters below 0x20 and DEL are refused even when the code round-trips exactly.
    for (const QChar ch : name) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return false;
    }
    // A name that is only whitespace trims to empty and is refused.
    return !name.trimmed().isEmpty();
}

Registration::Registration(MemberStore& members, const ServerClock& clock)
    : members_(members)
    , clock_(clock)
{
}

bool Registration::MarkAlive(const ClientState& state, Clock::time_point now) const
{
    // With no markSince the mark is never alive, so a released or never-taken mark reads as free;
    // an old one lapses by itself without a release.
    return state.markSince && now - *state.markSince < kMarkLifetime;
}

void Registration::ForgetIdle(Clock::time_point now)
{
    // erase returns the next iterator, which keeps the loop valid while it removes entries.
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (now - it->second.touched > kIdleLifetime)
            it = clients_.erase(it);
        else
            ++it;
    }
}

Registration::ClientState& Registration::StateOf(const std::string& client)
{
    // Callers hold mutex_. The reference stays valid until ForgetIdle erases the entry, since
    // std::map does not move its elements.
    const auto now = clock_.Now();
    auto it = clients_.find(client);
    if (it == clients_.end()) {
        // The sweep runs only when a new client arrives, and before the emplace, so the entry just
        // added is never swept; touched is refreshed on every call.
        ForgetIdle(now);
        it = clients_.emplace(client, ClientState {}).first;
    }
    it->second.touched = now;
    return it->second;
}

std::string Registration::BusyText(const std::string& client)
{
    std::lock_guard lock(mutex_);
    const auto now = clock_.Now();
    // The caller's own mark never makes it busy for itself, and no entry is created for the
    // caller.
    for (const auto& [other, state] : clients_) {
        if (other != client && MarkAlive(state, now))
            return "1";
    }
    return "0";
}

void Registration::TakeMark(const std::string& client)
{
    std::lock_guard lock(mutex_);
    // Taking the mark again restarts its lifetime from now.
    StateOf(client).markSince = clock_.Now();
}

void Registration::ReleaseMark(const std::string& client)
{
    std::lock_guard lock(mutex_);
    // Uses find, not StateOf, so a release for an unknown client creates no entry.
    const auto it = clients_.find(client);
    if (it != clients_.end())
        it->second.markSince.reset();
}

bool Registration::SetPosition(const std::string& client, int position, int code)
{
    // Range is checked before locking. Position is 1-based, so position 1 writes symbols[0]; code
    // 5 stores kNicknameSymbols[4], and code 0 stores 0, an empty position.
    if (position < 1 || position > kPositions || code < 0 || code > 18)
        return false;
    std::lock_guard lock(mutex_);
    ClientState& state = StateOf(client);
    state.symbols[position - 1] = code == 0 ? 0 : kNicknameSymbols[code - 1];
    // New positions make an earlier verdict stale.
    state.checkDone = false;
    return true;
}

void Registration::RequestCheck(const std::string& client)
{
    std::lock_guard lock(mutex_);
    ClientState& state = StateOf(client);
    // The nickname is the run of symbols from position 1; a symbol after an
    // empty position means the positions are not one nickname.
    std::string code;
    // gap turns on at the first empty position, and any symbol after it sets broken: A,B,0,C is
    // broken, while A,B,0,0 gives the code AB.
    bool gap = false;
    bool broken = false;
    for (const char symbol : state.symbols) {
        if (symbol == 0)
            gap = true;
        else if (gap)
            broken = true;
        else
            code += symbol;
    }
    // The default verdict is taken with no number, so a broken or unacceptable code is answered as
    // taken. Only an Add that yields a number clears taken.
    state.number.reset();
    state.taken = true;
    if (!broken && IsAcceptableNickname(code)) {
        state.number = members_.Add(code);
        state.taken = !state.number;
    }
    state.checkDone = true;
}

std::string Registration::CheckStateText(const std::string& client)
{
    std::lock_guard lock(mutex_);
    const auto it = clients_.find(client);
    // The sense is inverted: "0" means the check is done, and "1" means it is pending, which is
    // also the answer for a client never seen.
    return it != clients_.end() && it->second.checkDone ? "0" : "1";
}

std::string Registration::TakenText(const std::string& client)
{
    std::lock_guard lock(mutex_);
    const auto it = clients_.find(client);
    // Taken is reported only once the check is done; before that, and for an unknown client, the
    // answer is "0".
    return it != clients_.end() && it->second.checkDone && it->second.taken ? "1" : "0";
}

std::string Registration::CounterText(const std::string& client)
{
    {
        std::lock_guard lock(mutex_);
        const auto it = clients_.find(client);
        // The client takes counter - 1 as its number: answer its own.
        if (it != clients_.end() && it->second.number)
            return std::to_string(*it->second.number + 1);
    }
    // Reached after the inner scope has released the lock, so the member store is asked without
    // mutex_ held.
    return std::to_string(members_.NextNumber());
}

} // namespace tsukikage::server
