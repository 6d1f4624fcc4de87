/*
 * Parses the server's command line into ServerOptions. Every option is a row of one table holding
 * its name, value name, help text and an apply function that checks the value and writes it into a
 * Parsing state; the same table produces the --help text. ParseServerOptions walks the arguments,
 * finds each one's row and applies it, then derives the admin port and checks the timings. Smaller
 * parsers for integers, ports, durations, start times and opponents serve the rows.
 */
#include "server/base/Options.h"

#include "server/base/Address.h"
#include "server/base/Schedule.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <regex>
#include <thread>

namespace tsukikage::server {

namespace {

// from_chars accepts no leading blanks or '+' and fails on overflow; at != end rejects trailing
// text, so "12x" and "" give nothing.
std::optional<long long> ParseInteger(const std::string& text)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty())
        return std::nullopt;
    return value;
}

std::optional<int> ParsePort(const std::string& text)
{
    // 0 is in range because it asks for any free port.
    const auto value = ParseInteger(text);
    if (!value || *value < 0 || *value > 65535)
        return std::nullopt;
    return static_cast<int>(*value);
}

// Names of the built-in opponents, birds of the Japanese countryside.
const char* const kOpponentNames[]
    = { "ツバメ", "カワセミ", "フクロウ", "ヒバリ", "メジロ", "ウグイス", "モズ", "セキレイ" };
// Levels run in parallel with the names above: slot i has level kOpponentLevels[i].
const int kOpponentLevels[] = { 4, 3, 2, 5, 1, 3, 4, 2 };

// Folder part of a URL: one leading and one trailing slash, no doubled ones.
std::optional<std::string> NormalisedRoot(const std::string& text)
{
    // The allowed characters exclude '%', '?' and '#', so the root needs no escaping in a URL; at
    // most 200 bytes.
    static const std::regex allowed("[A-Za-z0-9._~/-]*");
    if (text.size() > 200 || !std::regex_match(text, allowed))
        return std::nullopt;
    std::string root = "/";
    for (const char ch : text) {
        // Repeated slashes collapse and the leading slash is always there: "karuta//x" becomes
        // "/karuta/x/", and "" becomes "/".
        if (ch == '/' && root.back() == '/')
            continue;
        root += ch;
    }
    if (root.back() != '/')
        root += '/';
    // Checked after the trailing slash is added, so "a/.." and "." are caught as "/a/../" and
    // "/./".
    if (root.find("/./") != std::string::npos || root.find("/../") != std::string::npos)
        return std::nullopt;
    return root;
}

bool IsSimpleText(const std::string& text, size_t maximum)
{
    if (text.size() > maximum)
        return false;
    for (const unsigned char ch : text) {
        // Control bytes and DEL are refused; bytes from 0x80 up pass, so UTF-8 text is allowed,
        // and maximum counts bytes, not characters.
        if (ch < 0x20 || ch == 0x7f)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text)
{
    // A bare number means seconds. At most nine digits, so ParseInteger below cannot fail and
    // amount * 60000 stays within long long.
    static const std::regex form("([0-9]{1,9})(ms|s|m)?");
    std::smatch match;
    if (!std::regex_match(text, match, form))
        return std::nullopt;
    const long long amount = *ParseInteger(match[1].str());
    const std::string unit = match[2].str();
    // Example: "300ms" gives 300 ms, "2m" 120000 ms, and "12" and "12s" both 12000 ms.
    if (unit == "ms")
        return std::chrono::milliseconds(amount);
    if (unit == "m")
        return std::chrono::milliseconds(amount * 60000);
    return std::chrono::milliseconds(amount * 1000);
}

std::optional<StartSpec> ParseStart(const std::string& text)
{
    // Accepts "+60", "in60", "in 60", "+60s" and "in 60 seconds"; up to six digits.
    static const std::regex relative(R"((?:\+|in ?)([0-9]{1,6}) ?(?:s|sec|secs|second|seconds)?)");
    // Hours take one or two digits, minutes and seconds two: "7:05" and "19:30:15" pass, "19:5"
    // does not.
    static const std::regex clock(R"(([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?)");
    std::smatch match;
    if (std::regex_match(text, match, relative)) {
        StartSpec start;
        start.relative = true;
        start.offset = std::chrono::seconds(*ParseInteger(match[1].str()));
        return start;
    }
    if (std::regex_match(text, match, clock)) {
        const long long hours = *ParseInteger(match[1].str());
        const long long minutes = *ParseInteger(match[2].str());
        const long long seconds = match[3].matched ? *ParseInteger(match[3].str()) : 0;
        // The regex admits "99:99", so the ranges are checked here.
        if (hours > 23 || minutes > 59 || seconds > 59)
            return std::nullopt;
        StartSpec start;
        // Example: "19:30" gives 19 * 3600 + 30 * 60 = 70200 seconds of the day.
        start.secondOfDay = static_cast<int>(hours * 3600 + minutes * 60 + seconds);
        return start;
    }
    return std::nullopt;
}

std::chrono::system_clock::time_point StartTimeOf(
    const StartSpec& start, std::chrono::system_clock::time_point now)
{
    if (start.relative)
        return now + start.offset;
    // The time of day is put on today's local date; tm_isdst -1 lets mktime decide whether summer
    // time applies.
    const std::time_t time = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    localtime_r(&time, &local);
    local.tm_hour = start.secondOfDay / 3600;
    local.tm_min = start.secondOfDay / 60 % 60;
    local.tm_sec = start.secondOfDay % 60;
    local.tm_isdst = -1;
    auto at = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // A time more than a second past means tomorrow: at 20:00, "19:30" gives tomorrow's 19:30,
    // with mktime carrying tm_mday past the month's end. The one-second slack keeps a time that is
    // just now on today.
    if (at < now - std::chrono::seconds(1)) {
        local.tm_mday += 1;
        local.tm_isdst = -1;
        at = std::chrono::system_clock::from_time_t(std::mktime(&local));
    }
    return at;
}

std::optional<OpponentSpec> ParseOpponent(const std::string& text)
{
    // The last colon splits, so the name may contain colons: "a:b:3" gives name "a:b" and level 3.
    // Without a colon the whole text is the level and the name stays empty.
    const size_t colon = text.rfind(':');
    OpponentSpec opponent;
    const std::string levelText = colon == std::string::npos ? text : text.substr(colon + 1);
    const auto level = ParseInteger(levelText);
    if (!level || *level < 1 || *level > 5)
        return std::nullopt;
    opponent.level = static_cast<int>(*level);
    if (colon != std::string::npos) {
        opponent.name = text.substr(0, colon);
        if (opponent.name.empty() || !IsSimpleText(opponent.name, 40))
            return std::nullopt;
    }
    return opponent;
}

std::vector<OpponentSpec> DefaultOpponents(int count)
{
    std::vector<OpponentSpec> opponents;
    for (int i = 0; i < count; ++i) {
        // Names and levels repeat every eight; from the ninth on the name gets a number: index 9
        // takes slot 1's name and level with "2" appended, index 16 slot 0's with "3".
        const int slot = i % 8;
        OpponentSpec opponent { kOpponentNames[slot], kOpponentLevels[slot] };
        if (i >= 8)
            opponent.name += std::to_string(i / 8 + 1);
        opponents.push_back(opponent);
    }
    return opponents;
}

namespace {

// The parse in progress: the options so far, and whether the command line
// has named opponents (the first one replaces the default of none).
struct Parsing {
    ServerOptions options;
    bool opponentsGiven = false;
};

// Takes an option's value into the options; returns an error message, or
// nothing when the value is good.
using Apply = std::function<std::optional<std::string>(const std::string& value, Parsing& parsing)>;

// One option of the command line: its name, what its value is called (none
// for a switch), its lines in --help and how it is applied.
struct OptionRow {
    const char* name;
    const char* value; // nullptr: a switch without a value
    const char* help; // '\n' starts a continuation line
    Apply apply;
};

// A member pointer lets one factory serve every timing row; name is used only in the error
// message.
Apply DurationInto(std::chrono::milliseconds MatchTiming::*field, const char* name)
{
    return [field, name](const std::string& value, Parsing& p) -> std::optional<std::string> {
        const auto duration = ParseDuration(value);
        if (!duration)
            return std::string("bad ") + name + " " + value;
        p.options.timing.*field = *duration;
        return std::nullopt;
    };
}

Apply PortInto(int ServerOptions::*field, const char* name)
{
    return [field, name](const std::string& value, Parsing& p) -> std::optional<std::string> {
        const auto port = ParsePort(value);
        if (!port)
            return std::string("bad ") + name + " " + value;
        p.options.*field = *port;
        return std::nullopt;
    };
}

// A count from 0 to a million; --max-connections needs at least one.
Apply LimitInto(int ServerOptions::*field, const char* name, long long least)
{
    // least is 1 for --max-connections and 0 for the others, where the help calls 0 no limit.
    return [field, name, least](const std::string& value, Parsing& p) -> std::optional<std::string> {
        const auto count = ParseInteger(value);
        if (!count || *count < least || *count > 1000000)
            return std::string("bad ") + name + " " + value;
        p.options.*field = static_cast<int>(*count);
        return std::nullopt;
    };
}

// The text is taken as given, with no check.
Apply TextInto(std::string ServerOptions::*field)
{
    return [field](const std::string& value, Parsing& p) -> std::optional<std::string> {
        p.options.*field = value;
        return std::nullopt;
    };
}

// "0" or "1".
Apply SwitchDigitInto(std::string GroupConfig::*field, const char* name)
{
    // The digit is stored as text, not converted.
    return [field, name](const std::string& value, Parsing& p) -> std::optional<std::string> {
        if (value != "0" && value != "1")
            return std::string("bad ") + name + " " + value;
        p.options.settings.*field = value;
        return std::nullopt;
    };
}

const std::vector<OptionRow>& OptionTable()
{
    using Error = std::optional<std::string>;
    // Built once, on the first call, and shared by parsing and help.
    static const std::vector<OptionRow> rows = {
        { "--listen", "ADDRESS", "address of the players' port (default 127.0.0.1)",
            [](const std::string& value, Parsing& p) -> Error {
                // Empty is refused separately, since IsSimpleText accepts it.
                if (!IsSimpleText(value, 64) || value.empty())
                    return "bad --listen address";
                p.options.listen = value;
                return std::nullopt;
            } },
        { "--port", "N", "players' port (default 8080; 0: any free port)",
            PortInto(&ServerOptions::port, "--port") },
        { "--admin-port", "N", "admin port, always on 127.0.0.1 (default: port + 1)",
            PortInto(&ServerOptions::adminPort, "--admin-port") },
        { "--root", "PATH", "folder part of the server root, e.g. /karuta/ (default /)",
            [](const std::string& value, Parsing& p) -> Error {
                const auto root = NormalisedRoot(value);
                if (!root)
                    return "bad --root " + value + ": letters, digits and . _ ~ - / only";
                p.options.root = *root;
                return std::nullopt;
            } },
        { "--group", "KEY", "the group's key, its folder below serial/ (default demo)",
            [](const std::string& value, Parsing& p) -> Error {
                if (!IsGroupKey(value))
                    return "bad --group " + value + ": " + kGroupKeyRule;
                p.options.group = value;
                return std::nullopt;
            } },
        { "--database", "FILE",
            "SQLite file of the members, created when missing\n(default tsukikage-members.sqlite)",
            TextInto(&ServerOptions::database) },
        { "--console-secret", "FILE",
            "the organiser's console secret, made at the first\nstart, readable by this user only "
            "(default: the\ndatabase's name + .console-secret)",
            TextInto(&ServerOptions::consoleSecretFile) },
        { "--console-host", "NAME[:PORT]",
            "behind a reverse proxy: the console's Host there,\naccepted besides 127.0.0.1:PORT and "
            "localhost:PORT;\nmay be repeated",
            [](const std::string& value, Parsing& p) -> Error {
                if (!IsConsoleHost(value))
                    return "bad --console-host " + value + ": a host name or [IPv6], then :PORT if any";
                p.options.consoleHosts.push_back(value);
                return std::nullopt;
            } },
        { "--content", "DIR",
            "folder holding cards.txt (default: the installed\nshare/tsukikage-server/content, or "
            "server/content of\nthe source tree)",
            TextInto(&ServerOptions::contentDir) },
        { "--assets", "DIR",
            "folder holding freeOne/ with the recordings rcod*.mp3\nand the shared pictures fl*.jpg",
            TextInto(&ServerOptions::assetsDir) },
        { "--start", "WHEN",
            "the schedule's start times of day (19:30, 19:30:00,\n"
            "or several: 19:30,21:00) on the weekdays, or a\none-off match after a delay (+60, \"in 60 "
            "seconds\")",
            [](const std::string& value, Parsing& p) -> Error {
                // Each --start replaces the earlier start times; a relative start leaves the
                // schedule with none.
                p.options.settings.startTimes.clear();
                if (value.find(',') == std::string::npos) {
                    p.options.start = ParseStart(value);
                    if (!p.options.start)
                        return "bad --start " + value;
                    // A single time of day is also the schedule's only start time.
                    if (!p.options.start->relative)
                        p.options.settings.startTimes.push_back(p.options.start->secondOfDay);
                    return std::nullopt;
                }
                size_t begin = 0;
                // The test includes value.size(), so a trailing or doubled comma yields an empty
                // piece that ParseStart refuses: "19:30," is an error.
                while (begin <= value.size()) {
                    const size_t comma = std::min(value.find(',', begin), value.size());
                    const auto start = ParseStart(value.substr(begin, comma - begin));
                    // In a list only times of day pass; a delay such as +60 is refused.
                    if (!start || start->relative)
                        return "bad --start " + value + ": times of day HH:MM[:SS], separated by commas";
                    p.options.settings.startTimes.push_back(start->secondOfDay);
                    begin = comma + 1;
                }
                // Sorted and deduplicated: "21:00,19:30,21:00" gives 70200 and 75600, and the
                // start spec takes the earliest, 19:30.
                std::sort(p.options.settings.startTimes.begin(), p.options.settings.startTimes.end());
                p.options.settings.startTimes.erase(
                    std::unique(p.options.settings.startTimes.begin(), p.options.settings.startTimes.end()),
                    p.options.settings.startTimes.end());
                p.options.start
                    = StartSpec { false, std::chrono::seconds(0), p.options.settings.startTimes.front() };
                return std::nullopt;
            } },
        { "--days-off", "DATES",
            "days without a match, YYYY-MM-DD separated by commas\n(2026-12-29,2027-01-01)",
            [](const std::string& value, Parsing& p) -> Error {
                // Each --days-off replaces the earlier days; a trailing comma fails as in --start.
                p.options.settings.daysOff.clear();
                size_t begin = 0;
                while (begin <= value.size()) {
                    const size_t comma = std::min(value.find(',', begin), value.size());
                    const std::string day = value.substr(begin, comma - begin);
                    if (!IsDate(day))
                        return "bad --days-off " + value + ": dates YYYY-MM-DD separated by commas";
                    p.options.settings.daysOff.push_back(day);
                    begin = comma + 1;
                }
                // Sorted as text, which for YYYY-MM-DD is date order.
                std::sort(p.options.settings.daysOff.begin(), p.options.settings.daysOff.end());
                return std::nullopt;
            } },
        { "--pace", "DURATION",
            "time a card stays in play when nobody takes it\n(default 12s); opponents' reaction times "
            "scale with it",
            DurationInto(&MatchTiming::pace, "--pace") },
        { "--gap", "DURATION",
            "pause after a card ends (default 3s, at least 700ms);\nthe next card waits beyond it, "
            "up to 3s more, for\nplayers still finishing the card",
            DurationInto(&MatchTiming::gap, "--gap") },
        { "--open-before", "DURATION", "the session opens this long before the start\n(default 60s)",
            DurationInto(&MatchTiming::openBefore, "--open-before") },
        { "--near-go", "DURATION", "\"neargo\" this long before the start (default 3s)",
            DurationInto(&MatchTiming::nearGo, "--near-go") },
        { "--lead-in", "DURATION", "the first card comes this long after \"go\" (default 3s)",
            DurationInto(&MatchTiming::leadIn, "--lead-in") },
        { "--lead", "DURATION",
            "each card's reading signal comes this long before\nits card counter, so the reading is "
            "under way when\nthe card can be taken (default 250ms, at least 100ms)",
            DurationInto(&MatchTiming::lead, "--lead") },
        { "--opponents", "N", "N simulated players of mixed strengths",
            [](const std::string& value, Parsing& p) -> Error {
                const auto count = ParseInteger(value);
                // 0 is accepted and still counts as given, so it clears the default opponents.
                if (!count || *count < 0 || *count > 40)
                    return "bad --opponents " + value + ": 0 to 40";
                // The first opponent option of either kind drops the default list and later ones
                // add to it: "--opponents 2 --opponents 3" gives five.
                if (!p.opponentsGiven)
                    p.options.opponents.clear();
                p.opponentsGiven = true;
                for (const auto& opponent : DefaultOpponents(static_cast<int>(*count)))
                    p.options.opponents.push_back(opponent);
                return std::nullopt;
            } },
        { "--opponent", "NAME:LEVEL",
            "a simulated player of strength 1 (weak) to 5 (strong);\nmay be repeated",
            [](const std::string& value, Parsing& p) -> Error {
                auto opponent = ParseOpponent(value);
                if (!opponent)
                    return "bad --opponent " + value + ": NAME:LEVEL with LEVEL 1 to 5";
                // An unnamed opponent takes the default name of its position: with two opponents
                // already, it gets the name DefaultOpponents gives index 2.
                if (opponent->name.empty())
                    opponent->name
                        = DefaultOpponents(static_cast<int>(p.options.opponents.size()) + 1).back().name;
                p.opponentsGiven = true;
                p.options.opponents.push_back(*opponent);
                return std::nullopt;
            } },
        { "--weekdays", "DIGITS", "the group's days, 1 = Sunday .. 7 = Saturday (default 1234567)",
            [](const std::string& value, Parsing& p) -> Error {
                // Each digit 1 to 7, one to seven of them; repeated digits pass.
                static const std::regex days("[1-7]{1,7}");
                if (!std::regex_match(value, days))
                    return "bad --weekdays " + value;
                p.options.settings.weekdays = value;
                return std::nullopt;
            } },
        { "--label", "TEXT", "session label of the group and of the session (default all)",
            [](const std::string& value, Parsing& p) -> Error {
                // Unlike --venue, the label may not be empty.
                if (!IsSimpleText(value, 40) || value.empty())
                    return "bad --label";
                p.options.settings.sessionLabel = value;
                return std::nullopt;
            } },
        { "--notice", "TEXT", "the group's notice (UTF-8)",
            [](const std::string& value, Parsing& p) -> Error {
                // Only the length in bytes is limited; the text is not checked for control
                // characters.
                if (value.size() > 20000)
                    return "--notice is too long";
                p.options.settings.notice = value;
                return std::nullopt;
            } },
        { "--faces", "0|1", "card faces N.jpg (0) or Ne.jpg (1) (default 0)",
            SwitchDigitInto(&GroupConfig::faceSet, "--faces") },
        { "--venue", "TEXT", "venue mode; \"remortdesu\" also plays the local readings",
            [](const std::string& value, Parsing& p) -> Error {
                // An empty venue passes.
                if (!IsSimpleText(value, 40))
                    return "bad --venue";
                p.options.settings.venue = value;
                return std::nullopt;
            } },
        { "--special", "0|1", "special-card effect on or off (default 1)",
            SwitchDigitInto(&GroupConfig::specialFlag, "--special") },
        { "--threads", "N", "threads serving the players (default: one per core)",
            [](const std::string& value, Parsing& p) -> Error {
                const auto count = ParseInteger(value);
                // The same range the default takes from the core count.
                if (!count || *count < 1 || *count > 64)
                    return "bad --threads " + value + ": 1 to 64";
                p.options.threads = static_cast<int>(*count);
                return std::nullopt;
            } },
        { "--forwarded-for", nullptr,
            "behind a reverse proxy on this machine: tell players\napart by the last address of "
            "X-Forwarded-For",
            [](const std::string&, Parsing& p) -> Error {
                p.options.forwardedFor = true;
                return std::nullopt;
            } },
        { "--max-connections", "N",
            "players' connections in all (default: what the\ndescriptor limit leaves room for, at most "
            "10000)",
            LimitInto(&ServerOptions::maxConnections, "--max-connections", 1) },
        { "--max-per-address", "N", "players' connections from one address (default 64;\n0: no limit)",
            LimitInto(&ServerOptions::maxPerAddress, "--max-per-address", 0) },
        { "--registrations-per-hour", "N",
            "members one address may register in an hour\n(default 5; 0: no limit)",
            LimitInto(&ServerOptions::registrationsPerHour, "--registrations-per-hour", 0) },
        // --help (and -h) is answered before the table is asked.
        { "--help", nullptr, "show this text", nullptr },
    };
    return rows;
}

// The options' part of --help: the name and value, then the help from the
// 25th column on (two blanks further when the name reaches it).
std::string OptionsHelp()
{
    // Help starts in the 25th column: "  --port N" is 10 characters, so 14 blanks follow; "
    // --registrations-per-hour N" is 28, so two blanks.
    constexpr size_t kHelpColumn = 24;
    std::string text;
    for (const OptionRow& row : OptionTable()) {
        std::string line = std::string("  ") + row.name;
        if (row.value)
            line += std::string(" ") + row.value;
        line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : std::string("  ");
        for (const char* at = row.help; *at; ++at) {
            line += *at;
            // Each continuation line is indented to the help column.
            if (*at == '\n')
                line += std::string(kHelpColumn, ' ');
        }
        text += line + "\n";
    }
    return text;
}

} // namespace

std::string ServerUsage()
{
    // The usage text is raw string literals around the table's help, so a new row appears in it
    // without editing this text.
    return R"(usage: tsukikage-server [OPTION]...
       tsukikage-server admin [--admin-port N] [--secret-file FILE] COMMAND [ARGUMENT]
       tsukikage-server backup [--keep N] DATABASE FOLDER
       tsukikage-server recover DAMAGED-DATABASE NEW-DATABASE

Serves one karuta group's server root and runs its matches.

Options:
)" + OptionsHelp()
        + R"(
DURATION is 300ms, 12s, 2m or a number of seconds.

The schedule (--weekdays, the times of day of --start, --days-off), --label,
--notice, --faces, --venue and --special are kept in the database: the
options give their first values only. Once stored, the stored value wins
over the option at every later start; change them while the server runs
with POST /settings on the admin port. After each match the server
schedules the next one from the schedule by itself.

backup writes a copy of DATABASE (whole also while a server writes it) into
FOLDER as NAME-YYYYMMDD-HHMMSS.sqlite and keeps the newest N copies (7);
recover copies what can still be read of a damaged database into a new one.
)";
}

std::optional<std::string> TimingProblem(
    std::chrono::milliseconds pace, std::chrono::milliseconds gap, std::chrono::milliseconds lead)
{
    const auto least = [](const char* name, std::chrono::milliseconds floor, const char* why) {
        return std::string(name) + " must be at least " + std::to_string(floor.count()) + "ms" + why;
    };
    // The floors are checked in this order and only the first breach is reported.
    if (pace < kLeastPace)
        return least("pace", kLeastPace, "");
    if (gap < kLeastGap)
        return least("gap", kLeastGap,
            ": between two cards the client pauses 700 ms of its own before it asks for the next "
            "card's reading");
    if (lead < kLeastLead)
        return least("lead", kLeastLead,
            ": the client asks for the reading signal and then the counter, a request apart, and a "
            "counter that moves sooner shows the card before its reading is asked for");
    return std::nullopt;
}

ParseResult ParseServerOptions(const std::vector<std::string>& arguments)
{
    ParseResult result;
    Parsing parsing;
    ServerOptions& options = parsing.options;
    // hardware_concurrency returns 0 when it cannot tell; the clamp makes that 1 and caps large
    // machines at 64.
    options.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
    auto fail = [&result](const std::string& message) {
        result.error = message;
        return result;
    };
    const std::vector<OptionRow>& table = OptionTable();
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // --help or -h wins wherever it stands, provided no argument before it failed; nothing
        // after it is parsed.
        if (name == "--help" || name == "-h") {
            result.help = true;
            return result;
        }
        const auto row = std::find_if(
            table.begin(), table.end(), [&name](const OptionRow& r) { return r.apply && name == r.name; });
        if (row == table.end())
            return fail(name.rfind("--", 0) == 0 ? "unknown option " + name : "unknown argument " + name);
        if (!row->value) {
            // A switch's apply gets an empty value and its result is not looked at.
            row->apply(std::string(), parsing);
            continue;
        }
        if (i + 1 >= arguments.size())
            return fail(name + " needs a value");
        // The next argument is taken as the value even when it starts with "--": "--label --port"
        // sets the label to "--port".
        const std::string& value = arguments[++i];
        if (const auto error = row->apply(value, parsing))
            return fail(*error);
    }
    // A negative admin port means none was given: it becomes the players' port plus one, or 0 (any
    // free port) when that is 0. Port 8080 gives 8081; port 65535 gives 65536, refused below.
    if (options.adminPort < 0)
        options.adminPort = options.port == 0 ? 0 : options.port + 1;
    // Both 0 passes, since each then gets its own free port.
    if (options.adminPort != 0 && options.adminPort == options.port)
        return fail("the admin port must differ from the players' port");
    if (options.adminPort > 65535)
        return fail("no admin port above 65535: give --admin-port");
    if (const auto problem = TimingProblem(options.timing.pace, options.timing.gap, options.timing.lead))
        return fail("--" + *problem);
    result.options = options;
    return result;
}

} // namespace tsukikage::server
