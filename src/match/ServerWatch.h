#pragma once

#include <chrono>
#include <cstdint>

namespace tsukikage {

class Client;

// How long the match goes on polling a server that gives no answer at all.
inline constexpr std::chrono::seconds kServerSilenceLimit { 60 };

// Watches the polls of the match for a server that has stopped answering
// (refused, timed out; an empty body is an answer). A pass in which no
// request got an answer pauses 10 hundredths instead of hammering a dead
// server at full speed; once nothing has answered for kServerSilenceLimit,
// the match gives up. A server that answers keeps it going for ever.
class ServerWatch {
public:
    explicit ServerWatch(Client& c);

    // Call before each pass of a poll.
    void StartPass();
    // Call after it: false when the server has been silent too long.
    bool FinishPass();

private:
    Client& c_;
    std::chrono::nanoseconds startedAt_;
    std::uint64_t answersBefore_ = 0;
};

} // namespace tsukikage
