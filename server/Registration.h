#pragma once

#include "MemberStore.h"
#include "ServerClock.h"

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tsukikage::server {

// The nickname registration protocol. A client sends its encoded nickname
// one symbol per request into 40 positions, asks for the check, polls for
// its end and reads the verdict and the member counter. All of it is kept
// per client (its address), so two clients registering at once never mix
// their positions or verdicts. The busy mark is per client as well: a
// client sees "1" only while another client holds it. Thread-safe.
class Registration {
public:
    static constexpr int kPositions = 40;
    // A mark or positions left behind by a client that went away.
    static constexpr std::chrono::seconds kMarkLifetime { 60 };
    static constexpr std::chrono::minutes kIdleLifetime { 10 };

    Registration(MemberStore& members, const ServerClock& clock);

    std::string BusyText(const std::string& client);
    void TakeMark(const std::string& client);
    void ReleaseMark(const std::string& client);
    // code 0 empties the position; 1..18 is a symbol of "1234567890ABCDEFgh".
    // Returns false for a position or code out of range (nothing changes).
    bool SetPosition(const std::string& client, int position, int code);
    // Checks the nickname in the client's positions and registers it when
    // it is free and well formed.
    void RequestCheck(const std::string& client);
    std::string CheckStateText(const std::string& client);
    std::string TakenText(const std::string& client);
    std::string CounterText(const std::string& client);

private:
    using Clock = ServerClock::Steady;
    struct ClientState {
        std::array<char, kPositions> symbols {}; // 0: empty
        bool checkDone = false;
        bool taken = false;
        std::optional<int> number; // registered by this client's last check
        std::optional<Clock::time_point> markSince;
        Clock::time_point touched;
    };

    ClientState& StateOf(const std::string& client);
    void ForgetIdle(Clock::time_point now);
    bool MarkAlive(const ClientState& state, Clock::time_point now) const;

    MemberStore& members_;
    const ServerClock& clock_;
    std::mutex mutex_;
    std::map<std::string, ClientState> clients_;
};

// The symbols a nickname slot carries, in code order (code 1 is "1").
inline constexpr char kNicknameSymbols[] = "1234567890ABCDEFgh";

// Whether an encoded nickname is one the server accepts: 1 to 10 characters
// of the text form, each of them a real character.
bool IsAcceptableNickname(const std::string& code);

} // namespace tsukikage::server
