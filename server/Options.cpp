/*
 * Turns the server's command-line arguments into ServerOptions, checking each value as it is read
 * and stopping at the first bad one with a message. Small parsers for integers, ports, durations,
 * start times and opponents each return nullopt on bad text. ParseServerOptions calls them option
 * by option, then derives and checks the admin port and the pace once every argument is read.
 * StartTimeOf turns a parsed start into a clock time against a given now.
 */
#include "Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <regex>
#include <thread>

namespace tsukikage::server {

namespace {

// from_chars accepts no leading '+' or whitespace and fails on overflow; the whole text must be
// used, so "12x" and "" both give nullopt.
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
    const auto value = ParseInteger(text);
    if (!value || *value < 0 || *value > 65535)
        return std::nullopt;
    return static_cast<int>(*value);
}

// Names of the built-in opponents, birds of the Japanese countryside.
const char* const kOpponentNames[]
    = { "ツバメ", "カワセミ", "フクロウ", "ヒバリ", "メジロ", "ウグイス", "モズ", "セキレイ" };
// Paired by index with kOpponentNames: the first name has level 4, the second 3, and so on.
const int kOpponentLevels[] = { 4, 3, 2, 5, 1, 3, 4, 2 };

// Folder part of a URL: one leading and one trailing slash, no doubled ones.
std::optional<std::string> NormalisedRoot(const std::string& text)
{
    // The character check runs before normalising, so a space or "%" is refused outright. Doubled
    // slashes collapse and the outer slashes are added: "karuta//x" gives "/karuta/x/", and ""
    // gives "/". A "." or ".." segment, caught once both its slashes are in place, refuses the
    // whole root.
    static const std::regex allowed("[A-Za-z0-9._~/-]*");
    if (text.size() > 200 || !std::regex_match(text, allowed))
        return std::nullopt;
    std::string root = "/";
    for (const char ch : text) {
        if (ch == '/' && root.back() == '/')
            continue;
        root += ch;
    }
    if (root.back() != '/')
        root += '/';
    if (root.find("/./") != std::string::npos || root.find("/../") != std::string::npos)
        return std::nullopt;
    return root;
}

// Refuses ASCII control bytes and DEL but passes every byte from 0x80 up, so UTF-8 text passes;
// the maximum counts bytes, not characters.
bool IsSimpleText(const std::string& text, size_t maximum)
{
    if (text.size() > maximum)
        return false;
    for (const unsigned char ch : text) {
        if (ch < 0x20 || ch == 0x7f)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text)
{
    // At most nine digits, so even minutes stay far inside long long: 999999999 times 60000 is
    // under 10^14. No unit means seconds: "12" and "12s" both give 12000 ms, "2m" gives 120000 and
    // "300ms" gives 300.
    static const std::regex form("([0-9]{1,9})(ms|s|m)?");
    std::smatch match;
    if (!std::regex_match(text, match, form))
        return std::nullopt;
    const long long amount = *ParseInteger(match[1].str());
    const std::string unit = match[2].str();
    if (unit == "ms")
        return std::chrono::milliseconds(amount);
    if (unit == "m")
        return std::chrono::milliseconds(amount * 60000);
    return std::chrono::milliseconds(amount * 1000);
}

std::optional<StartSpec> ParseStart(const std::string& text)
{
    // The relative form is "+" or "in" with an optional space, up to six digits and an optional
    // seconds word: "+60", "in 60 seconds" and "in60s" all match. The clock form takes one or two
    // hour digits and optional seconds.
    static const std::regex relative(R"((?:\+|in ?)([0-9]{1,6}) ?(?:s|sec|secs|second|seconds)?)");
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
        if (hours > 23 || minutes > 59 || seconds > 59)
            return std::nullopt;
        StartSpec start;
        // 19:30 gives 19 * 3600 + 30 * 60 = 70200.
        start.secondOfDay = static_cast<int>(hours * 3600 + minutes * 60 + seconds);
        return start;
    }
    return std::nullopt;
}

// A relative start is simply added to now. A clock start takes today's local date, puts in the
// time and lets mktime decide daylight saving (tm_isdst -1).
std::chrono::system_clock::time_point StartTimeOf(const StartSpec& start, std::chrono::system_clock::time_point now)
{
    if (start.relative)
        return now + start.offset;
    const std::time_t time = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    localtime_r(&time, &local);
    local.tm_hour = start.secondOfDay / 3600;
    local.tm_min = start.secondOfDay / 60 % 60;
    local.tm_sec = start.secondOfDay % 60;
    local.tm_isdst = -1;
    auto at = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // A time more than a second behind now moves to tomorrow, and mktime carries tm_mday past the
    // month's end. The second of grace keeps a start at this very second on today: 19:30:00 asked
    // for at 19:30:00.4 stays today.
    if (at < now - std::chrono::seconds(1)) {
        local.tm_mday += 1;
        local.tm_isdst = -1;
        at = std::chrono::system_clock::from_time_t(std::mktime(&local));
    }
    return at;
}

std::optional<OpponentSpec> ParseOpponent(const std::string& text)
{
    // The last colon splits name from level, so a name may hold colons: "A:B:3" gives name "A:B"
    // and level 3. With no colon the whole text is the level and the name stays empty for the
    // caller to fill.
    const size_t colon = text.rfind(':');
    OpponentSpec opponent;
    const std::string levelText = colon == std::string::npos ? text : text.substr(colon + 1);
    const auto level = ParseInteger(levelText);
    if (!level || *level < 1 || *level > 5)
        return std::nullopt;
    opponent.level = static_cast<int>(*level);
    if (colon != std::string::npos) {
        opponent.name = text.substr(0, colon);
        // A name before the colon must be non-empty: ":3" is refused.
        if (opponent.name.empty() || !IsSimpleText(opponent.name, 40))
            return std::nullopt;
    }
    return opponent;
}

std::vector<OpponentSpec> DefaultOpponents(int count)
{
    std::vector<OpponentSpec> opponents;
    for (int i = 0; i < count; ++i) {
        // Names cycle through the eight slots, and from the ninth on a round number is appended:
        // index 8 gives the first name with "2", index 17 the second name with "3". Levels repeat
        // with the names.
        const int slot = i % 8;
        OpponentSpec opponent { kOpponentNames[slot], kOpponentLevels[slot] };
        if (i >= 8)
            opponent.name += std::to_string(i / 8 + 1);
        opponents.push_back(opponent);
    }
    return opponents;
}

std::string ServerUsage()
{
    return R"(usage: tsukikage-server [OPTION]...
       tsukikage-server admin [--admin-port N] COMMAND [ARGUMENT]

Serves one karuta group's server root and runs its matches.

Options:
  --listen ADDRESS      address of the players' port (default 127.0.0.1)
  --port N              players' port (default 8080; 0: any free port)
  --admin-port N        admin port, always on 127.0.0.1 (default: port + 1)
  --root PATH           folder part of the server root, e.g. /karuta/ (default /)
  --group KEY           the group's key, its folder below serial/ (default demo)
  --database FILE       SQLite file of the members, created when missing
                        (default tsukikage-members.sqlite)
  --content DIR         folder holding cards.txt (default: the installed
                        share/tsukikage-server/content, or server/content of
                        the source tree)
  --assets DIR          folder holding freeOne/ with the recordings rcod*.mp3
                        and the shared pictures fl*.jpg
  --start WHEN          schedule a match: a time of day (19:30 or 19:30:00)
                        or a delay (+60, "in 60 seconds")
  --pace DURATION       time a card stays in play when nobody takes it
                        (default 12s); opponents' reaction times scale with it
  --gap DURATION        pause after a card ends (default 3s)
  --open-before DURATION  the session opens this long before the start
                        (default 60s)
  --near-go DURATION    "neargo" this long before the start (default 3s)
  --lead-in DURATION    the first card comes this long after "go" (default 3s)
  --lead DURATION       each card's reading signal comes this long before
                        its card counter, so the reading is under way when
                        the card can be taken (default 250ms)
  --opponents N         N simulated players of mixed strengths
  --opponent NAME:LEVEL a simulated player of strength 1 (weak) to 5 (strong);
                        may be repeated
  --weekdays DIGITS     the group's days, 1 = Sunday .. 7 = Saturday (default 1234567)
  --label TEXT          session label of the group and of the session (default all)
  --notice TEXT         the group's notice (UTF-8)
  --faces 0|1           card faces N.jpg (0) or Ne.jpg (1) (default 0)
  --venue TEXT          venue mode; "remortdesu" also plays the local readings
  --special 0|1         special-card effect on or off (default 1)
  --threads N           threads serving the players (default: one per core)
  --forwarded-for       behind a reverse proxy on this machine: tell players
                        apart by the last address of X-Forwarded-For
  --max-connections N   players' connections in all (default: what the
                        descriptor limit leaves room for, at most 10000)
  --max-per-address N   players' connections from one address (default 64;
                        0: no limit)
  --registrations-per-hour N  members one address may register in an hour
                        (default 5; 0: no limit)
  --help                show this text

DURATION is 300ms, 12s, 2m or a number of seconds.

Admin commands (on the admin port, from this machine only):
  start [SECONDS]       open the session now and start in SECONDS (default 10)
  start-at HH:MM[:SS]   schedule the next match
  stop                  stop the match: the players see "nogo" (time over)
  restart               raise the restart signal for a moment
  image KEY [FILE]      push the shared picture KEY (FILE: a JPEG to serve
                        as it); "siroji" makes every player join, "no" ends it
  rest on|off           put the server at rest or back in service
  notice TEXT           replace the group's notice
  state                 print the match state and the takes as JSON
)";
}

ParseResult ParseServerOptions(const std::vector<std::string>& arguments)
{
    ParseResult result;
    ServerOptions options;
    // hardware_concurrency may return 0 when unknown, which the clamp turns into 1; more than 64
    // cores still gives 64, the ceiling of --threads.
    options.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u));
    // --opponents clears the list held so far only when no opponent option came before it; every
    // later --opponents or --opponent adds to the list.
    bool opponentsGiven = false;
    auto fail = [&result](const std::string& message) {
        result.error = message;
        return result;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--help" || name == "-h") {
            result.help = true;
            return result;
        }
        if (name == "--forwarded-for") {
            options.forwardedFor = true;
            continue;
        }
        // Every other option takes a value. A last argument without one is reported as needing a
        // value when it starts with "--", otherwise as unknown; elsewhere the next argument is
        // taken as the value whatever it looks like, so "--label --help" sets the label.
        if (i + 1 >= arguments.size())
            return fail(name.rfind("--", 0) == 0 ? name + " needs a value" : "unknown argument " + name);
        const std::string& value = arguments[++i];
        if (name == "--listen") {
            if (!IsSimpleText(value, 64) || value.empty())
                return fail("bad --listen address");
            options.listen = value;
        } else if (name == "--port" || name == "--admin-port") {
            const auto port = ParsePort(value);
            if (!port)
                return fail("bad " + name + " " + value);
            (name == "--port" ? options.port : options.adminPort) = *port;
        } else if (name == "--root") {
            const auto root = NormalisedRoot(value);
            if (!root)
                return fail("bad --root " + value + ": letters, digits and . _ ~ - / only");
            options.root = *root;
        } else if (name == "--group") {
            // One folder name below serial/: no slash, at most 55 characters, and "." and ".."
            // refused although the regex would let them through.
            static const std::regex key("[A-Za-z0-9._~-]{1,55}");
            if (!std::regex_match(value, key) || value == "." || value == "..")
                return fail("bad --group " + value + ": letters, digits and . _ ~ - only");
            options.group = value;
        } else if (name == "--database") {
            options.database = value;
        } else if (name == "--content") {
            options.contentDir = value;
        } else if (name == "--assets") {
            options.assetsDir = value;
        } else if (name == "--start") {
            options.start = ParseStart(value);
            if (!options.start)
                return fail("bad --start " + value);
        } else if (name == "--pace" || name == "--gap" || name == "--open-before" || name == "--near-go"
            || name == "--lead-in" || name == "--lead") {
            const auto duration = ParseDuration(value);
            if (!duration)
                return fail("bad " + name + " " + value);
            if (name == "--pace")
                options.pace = *duration;
            else if (name == "--gap")
                options.gap = *duration;
            else if (name == "--open-before")
                options.openBefore = *duration;
            else if (name == "--near-go")
                options.nearGo = *duration;
            else if (name == "--lead-in")
                options.leadIn = *duration;
            else
                options.lead = *duration;
        } else if (name == "--opponents") {
            const auto count = ParseInteger(value);
            // 0 to 40 per option, and counts add up, each DefaultOpponents call starting again
            // from the first name: "--opponents 2" given twice lists the first two names twice.
            if (!count || *count < 0 || *count > 40)
                return fail("bad --opponents " + value + ": 0 to 40");
            if (!opponentsGiven)
                options.opponents.clear();
            opponentsGiven = true;
            for (const auto& opponent : DefaultOpponents(static_cast<int>(*count)))
                options.opponents.push_back(opponent);
        } else if (name == "--opponent") {
            auto opponent = ParseOpponent(value);
            if (!opponent)
                return fail("bad --opponent " + value + ": NAME:LEVEL with LEVEL 1 to 5");
            // An unnamed opponent takes the default name of its list position: with two opponents
            // already listed it gets the third built-in name.
            if (opponent->name.empty())
                opponent->name = DefaultOpponents(static_cast<int>(options.opponents.size()) + 1).back().name;
            opponentsGiven = true;
            options.opponents.push_back(*opponent);
        } else if (name == "--weekdays") {
            static const std::regex days("[1-7]{1,7}");
            if (!std::regex_match(value, days))
                return fail("bad --weekdays " + value);
            options.weekdays = value;
        } else if (name == "--label") {
            if (!IsSimpleText(value, 40) || value.empty())
                return fail("bad --label");
            options.sessionLabel = value;
        } else if (name == "--notice") {
            // The 20000 limit counts bytes and is the only check on the notice, so it may hold
            // line breaks.
            if (value.size() > 20000)
                return fail("--notice is too long");
            options.notice = value;
        } else if (name == "--faces") {
            if (value != "0" && value != "1")
                return fail("bad --faces " + value);
            options.faceSet = value;
        } else if (name == "--venue") {
            if (!IsSimpleText(value, 40))
                return fail("bad --venue");
            options.venue = value;
        } else if (name == "--special") {
            if (value != "0" && value != "1")
                return fail("bad --special " + value);
            options.specialFlag = value;
        } else if (name == "--threads") {
            const auto count = ParseInteger(value);
            if (!count || *count < 1 || *count > 64)
                return fail("bad --threads " + value + ": 1 to 64");
            options.threads = static_cast<int>(*count);
        } else if (name == "--max-connections" || name == "--max-per-address"
            || name == "--registrations-per-hour") {
            const auto count = ParseInteger(value);
            // Each of the three takes 0 to 1000000, except that --max-connections refuses 0; for
            // the other two, 0 is the usage text's no limit.
            if (!count || *count < 0 || *count > 1000000 || (name == "--max-connections" && *count == 0))
                return fail("bad " + name + " " + value);
            int& limit = name == "--max-connections" ? options.maxConnections
                : name == "--max-per-address"        ? options.maxPerAddress
                                                     : options.registrationsPerHour;
            limit = static_cast<int>(*count);
        } else {
            return fail("unknown option " + name);
        }
    }
    // A negative adminPort means none was set: it becomes the players' port plus one, or 0 when
    // that port is 0. Example: --port 8080 gives 8081; --port 65535 gives 65536, refused below.
    if (options.adminPort < 0)
        options.adminPort = options.port == 0 ? 0 : options.port + 1;
    // Checked after every argument, so the order of --port and --admin-port does not matter; two
    // zero ports are allowed.
    if (options.adminPort != 0 && options.adminPort == options.port)
        return fail("the admin port must differ from the players' port");
    if (options.adminPort > 65535)
        return fail("no admin port above 65535: give --admin-port");
    // The pace is checked only here, after all arguments, so "--pace 50ms" is refused wherever it
    // stands.
    if (options.pace.count() < 100)
        return fail("--pace must be at least 100ms");
    result.options = options;
    return result;
}

} // namespace tsukikage::server
