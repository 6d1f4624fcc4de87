#pragma once

namespace tsukikage {

class Client;

// How a match ended.
enum class MatchEnd {
    Results, // after the last card (44) or a counter beyond it: the results screen
    TimeOver, // the server said "nogo": back to the initial screen
    ServerSilent, // no answer for too long: back to the initial screen with a message
};

// The reading and taking loop, card by card on the server's counter, from
// CardNumber 0 until the match ends; the timers are off while it runs.
MatchEnd RunReadingLoop(Client& c);

// The messages of the two early ends, shown in the message window.
inline constexpr const char* kTimeOverMessage = "Time over です。";
inline constexpr const char* kServerSilentMessage
    = "サーバーから応答がないため、対戦を終了しました。インターネット接続を確かめて下さい。";

// The match stops early: back to the initial screen, the message in the
// message window. `duringClaimWait` hides the start time as well.
void EndMatchEarly(Client& c, MatchEnd why, bool duringClaimWait);

} // namespace tsukikage
