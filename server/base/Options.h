#pragma once

#include "core/Protocol.h"
#include "server/base/GroupConfig.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tsukikage::server {

class ServerClock;

// A simulated player: its name in the report and its strength, 1 (slow,
// often misses a card) to 5 (quick, rarely misses).
struct OpponentSpec {
    std::string name;
    int level = 3;
};

// When the next match starts: a time of day (today, or tomorrow once it has
// passed) or a number of seconds from the server's start.
struct StartSpec {
    bool relative = false;
    std::chrono::seconds offset { 0 }; // relative
    int secondOfDay = 0; // absolute, local time
};

// The match's timing: the options' values, which the organiser may change
// while the server runs (pace, gap and lead from the next match on).
struct MatchTiming {
    std::chrono::milliseconds pace { 12000 }; // a card's time before it is given up
    std::chrono::milliseconds gap { 3000 }; // pause after a card ends
    std::chrono::milliseconds openBefore { 60000 }; // the session opens this long before the start
    std::chrono::milliseconds nearGo { 3000 }; // "neargo" this long before the start
    std::chrono::milliseconds leadIn { 3000 }; // first card this long after "go"
    // A card's reading signal this long before its counter. A client that
    // reads the old signal and then the new counter misses the reading; the
    // two reads of a pass lie a round trip apart, about 155 ms at a 150 ms
    // round trip and more on a busy machine. A player on a 50 ms round trip
    // hears the reading 290 ms or more after the signal (530 ms at 150 ms):
    // the card is there before its reading sounds.
    std::chrono::milliseconds lead { 250 };
    std::chrono::milliseconds restartPulse { 1500 }; // length of a raised restart signal
};

struct ServerOptions {
    std::string listen = "127.0.0.1";
    int port = 8080; // 0: any free port
    int adminPort = -1; // -1: port + 1 (0 with port 0); 0: any free port
    std::string root = "/"; // folder part of the server root, begins and ends with "/"
    std::string group = "demo";
    std::string database = "tsukikage-members.sqlite";
    std::string contentDir; // holds cards.txt; empty: the one next to the program
    std::string assetsDir; // holds freeOne/ (recordings, shared pictures); may be empty
    std::optional<StartSpec> start; // the first of startTimes, or a one-off delay
    // The match's timing (MatchTiming's defaults are the options' too).
    MatchTiming timing;
    // The group's settings: the schedule's start times and days off, the
    // notice (empty: the built-in welcome), the players' small files. First
    // values only: the settings stored in the database win.
    GroupConfig settings;
    std::vector<OpponentSpec> opponents;
    int threads = 2; // threads of the players' event loop
    bool forwardedFor = false; // take the client address from X-Forwarded-For of a local proxy
    int maxConnections = 0; // players' connections in all; 0: what the descriptor limit leaves room for
    int maxPerAddress = 64; // players' connections from one address; 0: no limit
    int registrationsPerHour = 5; // members one address may register an hour; 0: no limit
    // How long a write to the database waits for a lock another process
    // holds on it (an organiser's sqlite3 shell, a backup program): a
    // registration's check ends within it or not at all (time over).
    std::chrono::milliseconds busyTimeout { 5000 };
    // The organiser's console secret; empty: DefaultConsoleSecretFile(database).
    std::string consoleSecretFile;
    // Names (NAME or NAME:PORT) a reverse proxy passes as the Host of the
    // console besides 127.0.0.1:PORT, localhost:PORT and [::1]:PORT.
    std::vector<std::string> consoleHosts;
    // Not options of the command line: tests give the server a clock they
    // step and a fixed seed for the card lists and the opponents.
    const ServerClock* clock = nullptr; // nullptr: the system clock
    std::optional<std::uint64_t> seed; // empty: a random one
    // The server's messages; empty: standard error. Called on the log's own
    // thread.
    std::function<void(const std::string&)> log;
    // Receives the server's output (Log::Output): a line at every change of
    // the reading signal and the card counter (Match::SetEventLog). Empty:
    // standard output, with those lines only when eventLines is set (the
    // program does). Called on the log's own thread.
    std::function<void(const std::string&)> eventLog;
    bool eventLines = false;
};

// Below these the client cannot follow a match even on the server's own
// machine. Between two cards the client pauses 50 + 10 + 10 hundredths of
// its own (after another player's take, at the card's end, before the next
// counter wait) before it reads the reading signal again; and it reads the
// signal and then the counter, a request apart: a counter that moves sooner
// after the signal shows the card before its reading has been asked for.
inline constexpr std::chrono::milliseconds kLeastPace { 100 };
inline constexpr std::chrono::milliseconds kLeastGap { 700 };
inline constexpr std::chrono::milliseconds kLeastLead { 100 };

// Why a pace, gap and lead are refused ("gap must be at least 700ms: ..."),
// or nothing.
std::optional<std::string> TimingProblem(
    std::chrono::milliseconds pace, std::chrono::milliseconds gap, std::chrono::milliseconds lead);

struct ParseResult {
    std::optional<ServerOptions> options; // empty on error or --help
    bool help = false;
    std::string error;
};

ParseResult ParseServerOptions(const std::vector<std::string>& arguments);
std::string ServerUsage();

// "300ms", "12s", "2m" or a plain number of seconds.
std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text);
// "19:30", "19:30:00", "+90", "+90s", "in 90 seconds".
std::optional<StartSpec> ParseStart(const std::string& text);
// The moment a start stands for: the next time the clock shows the time of
// day (today, or tomorrow once passed), or the offset from now.
std::chrono::system_clock::time_point StartTimeOf(
    const StartSpec& start, std::chrono::system_clock::time_point now);
// "NAME:LEVEL" or "LEVEL".
std::optional<OpponentSpec> ParseOpponent(const std::string& text);
// The built-in opponents: count of them at mixed strengths.
std::vector<OpponentSpec> DefaultOpponents(int count);

} // namespace tsukikage::server
