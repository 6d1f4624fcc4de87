#pragma once

#include "Log.h"
#include "MemberStore.h"
#include "ServerClock.h"
#include "core/Protocol.h"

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
// One address registers at most a few members an hour (and asks for a few
// times as many checks); beyond that its busy mark answers "1" and its
// checks are refused without using a member number. A check the member
// file cannot record (a full disk, an I/O error) never ends either, and is
// logged with its cause: it is never answered "taken". Thread-safe.
class Registration {
public:
    static constexpr std::chrono::seconds kMarkHold { 30 };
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
    Registration(MemberStore& members, const ServerClock& clock, const Log& log,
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
    // it is free and well formed. false: refused (another holds the mark,
    // the address is over its quota, the member file failed).
    bool RequestCheck(const std::string& client);
    std::string CheckStateText(const std::string& client);
    std::string TakenText(const std::string& client);
    std::string CounterText(const std::string& client);

private:
    using Clock = ServerClock::Steady;
    struct ClientState {
        std::array<char, kNicknamePositions> symbols {}; // 0: empty
        bool checkDone = false;
        bool taken = false;
        std::optional<int> number; // registered by this client's last check
        std::optional<Clock::time_point> markSince;
        Clock::time_point restUntil {}; // no new mark before this
        Clock::time_point touched;
    };
    struct Quota {
        std::deque<Clock::time_point> registrations;
        std::deque<Clock::time_point> checks;
        bool told = false; // the limit has been logged
    };

    ClientState* StateOf(const std::string& key, Clock::time_point now);
    void ForgetIdle(Clock::time_point now);
    static bool MarkAlive(const ClientState& state, Clock::time_point now);
    // Ends a mark that ran out, starting the holder's rest.
    static void Expire(ClientState& state, Clock::time_point now);
    bool HeldByOther(const std::string& key, Clock::time_point now) const;
    Quota* QuotaOf(const std::string& key, Clock::time_point now, bool create);
    bool OverQuota(const Quota& quota) const;

    MemberStore& members_;
    const ServerClock& clock_;
    const Log& log_;
    const int perHour_;
    std::mutex mutex_;
    std::map<std::string, ClientState> clients_;
    std::map<std::string, Quota> quotas_;
    size_t quotasAtLastSweep_ = 0;
    LogThrottle failureLog_;
};

// Whether an encoded nickname is one the server accepts: 1 to 10 characters
// of the text form, each of them a real character.
bool IsAcceptableNickname(const std::string& code);

} // namespace tsukikage::server
