#pragma once

#include "core/Protocol.h"
#include "server/base/Log.h"
#include "server/base/ServerClock.h"
#include "server/store/MemberBook.h"

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tsukikage::server {

// The nickname registration protocol. A client sends its encoded nickname
// one symbol per request into 40 positions, asks for the check, polls for
// its end and reads the verdict and the member counter. All of it is kept
// per client (its address; an IPv6 client by its /64), so two clients
// registering at once never mix their positions or verdicts.
//
// The busy mark: a client sees "1" while another client holds it. A client
// holds it for at most kMarkHold after taking it, however often it takes it
// again meanwhile, and after letting it go (or losing it) waits as long as
// it held it before it may take it anew: nobody keeps it from the others.
// While one client holds it, the positions and checks of every other client
// are refused; their check never ends, which the client shows as time over.
//
// It is handed out in turn: an address told "1" while another held the mark
// waits in line (for kWaitRemembered after it last asked), and a free mark
// is the turn of the one that has waited longest (and may take it now) for
// kTurn: every other address is told "1" meanwhile and joins the line. One
// that has just held the mark asks again behind those that waited. An
// address holds the mark at most kMarkBudget in an hour, so a few addresses
// that pass it between them hold it a few minutes an hour at most.
//
// One address registers at most a few members an hour (and asks for a few
// times as many checks); beyond that its busy mark answers "1" and its
// checks are refused without using a member number. A check the member
// file cannot record (a full disk, an I/O error) never ends either, and is
// logged with its cause: it is never answered "taken". The member file is
// written by the store's thread: the check's request is answered at once,
// its end ("0" from the check state) once the member is written, and no
// lock of the players' requests waits for the file meanwhile. Thread-safe.
class Registration {
public:
    static constexpr std::chrono::seconds kMarkHold { 30 };
    static constexpr std::chrono::seconds kTurn { 30 };
    static constexpr std::chrono::minutes kWaitRemembered { 2 };
    static constexpr std::chrono::seconds kMarkBudget { 60 };
    // Positions left behind by a client that went away.
    static constexpr std::chrono::minutes kIdleLifetime { 10 };
    static constexpr std::chrono::hours kQuotaWindow { 1 };
    static constexpr int kDefaultPerHour = 5;
    static constexpr int kChecksPerRegistration = 6;
    // Clients registering at once, and addresses remembered for the quota.
    static constexpr size_t kMaxClients = 4096;
    static constexpr size_t kMaxQuotas = 65536;

    // registrationsPerHour: members one address may register in an hour
    // (0: no limit).
    Registration(MemberBook& members, const ServerClock& clock, const Log& log,
        int registrationsPerHour = kDefaultPerHour);

    std::string BusyText(const std::string& client);
    // Whether the client holds the mark afterwards.
    bool TakeMark(const std::string& client);
    void ReleaseMark(const std::string& client);
    // code 0 empties the position; 1..18 is a symbol of kNicknameSymbols.
    // Returns false for a position or code out of range, or a client that
    // must wait for another's mark (nothing changes).
    bool SetPosition(const std::string& client, int position, int code);
    // Checks the nickname in the client's positions and registers it when
    // it is free and well formed; the check ends when the store has written
    // it. false: refused (another holds the mark, the address is over its
    // quota).
    bool RequestCheck(const std::string& client);
    std::string CheckStateText(const std::string& client);
    std::string TakenText(const std::string& client);
    std::string CounterText(const std::string& client);

    // Who holds the mark now (an address key), and how many wait for it:
    // the organiser's view, at one moment.
    struct MarkState {
        std::optional<std::string> holder;
        size_t waiting = 0;
    };
    MarkState Mark();
    std::optional<std::string> MarkHolder() { return Mark().holder; }
    size_t Waiting() { return Mark().waiting; }

private:
    using Clock = ServerClock::Steady;
    struct ClientState {
        std::array<char, kNicknamePositions> symbols {}; // 0: empty
        bool checkDone = false;
        bool taken = false;
        std::optional<int> number; // registered by this client's last check
        unsigned long check = 0; // the check being written, if any; 0: none
        std::optional<Clock::time_point> markSince;
        Clock::time_point markUntil {}; // the mark's end, its hold or the hour's budget
        Clock::time_point restUntil {}; // no new mark before this
        Clock::time_point touched;
    };
    struct Quota {
        std::deque<Clock::time_point> registrations;
        std::deque<Clock::time_point> checks;
        // The address's holds of the busy mark: when each ended, how long.
        std::deque<std::pair<Clock::time_point, Clock::duration>> holds;
        bool told = false; // the limit has been logged
    };
    struct Waiter {
        Clock::time_point since; // first told to wait, this time in line
        Clock::time_point last; // last told to wait
    };

    ClientState* StateOf(const std::string& key, Clock::time_point now);
    void ForgetIdle(Clock::time_point now);
    static bool MarkAlive(const ClientState& state, Clock::time_point now);
    // Ends a mark that ran out, starting the holder's rest.
    void Expire(const std::string& key, ClientState& state, Clock::time_point now);
    // Ends the key's mark at the time given (it let go, or its time ran out).
    void EndMark(const std::string& key, ClientState& state, Clock::time_point end);
    bool HeldByOther(const std::string& key, Clock::time_point now) const;
    // Whether the key must wait for the mark: another holds it, or it is
    // another's turn. Puts the key in line when so.
    bool MustWait(const std::string& key, Clock::time_point now);
    // The address whose turn it is while the mark is free, if any.
    std::optional<std::string> Turn(Clock::time_point now);
    // Whether the key could take the mark now: not resting, within its
    // budget and quota.
    bool MayTake(const std::string& key, Clock::time_point now);
    Clock::duration BudgetLeft(const std::string& key, Clock::time_point now);
    Quota* QuotaOf(const std::string& key, Clock::time_point now, bool create);
    bool OverQuota(const Quota& quota) const;
    // The store's answer to check number `check` of the key (store thread).
    void Written(const std::string& key, unsigned long check, const GroupStore::Added& added);

    MemberBook& members_;
    const ServerClock& clock_;
    const Log& log_;
    const int perHour_;
    std::mutex mutex_;
    std::map<std::string, ClientState> clients_;
    unsigned long checks_ = 0; // numbers the checks handed to the store
    std::map<std::string, Quota> quotas_;
    std::map<std::string, Waiter> waiting_; // by address key
    std::optional<std::string> turnOf_; // the waiter whose turn it is
    Clock::time_point turnSince_;
    size_t quotasAtLastSweep_ = 0;
    LogThrottle failureLog_;
};

// Whether an encoded nickname is one the server accepts: 1 to 10 characters
// of the text form, each of them a real character, none of them one the
// results report is parted by ("v", a comma, a double quote), and not one
// of the report's own words ("名無し", a name ending in "（CPU）" or "（模擬）",
// in any width). A refused nickname is answered as a taken one.
bool IsAcceptableNickname(const std::string& code);

} // namespace tsukikage::server
