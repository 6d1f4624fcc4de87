/*
 * Carries out the admin port's requests. Handle looks up the AdminPaths row for the path and
 * method and calls that row's member function, which reads or changes the match, settings, store,
 * planner or registration and returns a Reply. Reads answer in JSON, and history and standings
 * also in CSV through the Csv builder; JSON handlers report failures as an object with an error
 * field. The helpers in the anonymous namespace format member numbers, parse query values and
 * dates, and escape CSV fields. The notice and settings handlers write to the store first and
 * change the running objects only after the write succeeds.
 */
#include "server/admin/AdminSite.h"

#include "server/base/Options.h"
#include "server/base/Schedule.h"
#include "server/match/Report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tsukikage::server {

namespace {

std::string Param(const std::multimap<std::string, std::string>& params, const std::string& name)
{
    // Gives the first value of a repeated parameter and an empty string for a missing one, so
    // missing and empty look the same to the handlers.
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

QString ByName(Take::By by)
{
    // Nobody, and any value outside the enum, fall through to "nobody".
    switch (by) {
    case Take::By::Player:
        return QStringLiteral("player");
    case Take::By::Opponent:
        return QStringLiteral("opponent");
    case Take::By::Nobody:
        break;
    }
    return QStringLiteral("nobody");
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

Reply Json(const QJsonObject& object, int status = 200)
{
    return Reply::Status(status, QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(),
        "application/json; charset=utf-8");
}

Reply JsonError(int status, const std::string& message)
{
    return Json(QJsonObject { { QStringLiteral("error"), Q(message) } }, status);
}

// "00001": a member number as the players see it.
std::string MemberText(int number)
{
    // Zero and negative numbers give an empty text rather than padded zeros.
    if (number <= 0)
        return {};
    char text[16];
    // %0*d pads with zeros to kMemberNumberDigits; a number with more digits is written whole
    // within the 16-byte buffer.
    std::snprintf(text, sizeof text, "%0*d", kMemberNumberDigits, number);
    return text;
}

QJsonValue MemberJson(int number)
{
    return number > 0 ? QJsonValue(Q(MemberText(number))) : QJsonValue(QStringLiteral(""));
}

// A positive whole number of at most 18 digits, or -1.
long long PositiveNumber(const std::string& text)
{
    // A leading zero is refused so each number has one spelling: "007", "-3" and "" all give -1.
    // Eighteen digits keep the value within long long, since 10^18 - 1 fits.
    if (text.empty() || text.size() > 18 || text[0] == '0')
        return -1;
    long long value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return -1;
        value = value * 10 + (ch - '0');
    }
    return value;
}

// A UTC "YYYY-MM-DD HH:MM:SS" of SQLite in the server's local time.
std::string LocalFromUtc(const std::string& utc)
{
    std::tm tm {};
    // A text without all six fields gives an empty result.
    if (std::sscanf(utc.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
            &tm.tm_min, &tm.tm_sec)
        != 6)
        return {};
    // tm_year counts from 1900 and tm_mon from 0, and timegm reads the fields as UTC rather than
    // local time.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return LocalDateTime(std::chrono::system_clock::from_time_t(timegm(&tm)));
}

// Whether a spreadsheet would take a field for a formula: its first
// character after any blanks (ASCII, tab, line ends, the ideographic space)
// is =, +, - or @, in ASCII or full width (＝＋－＠), or it begins with a tab
// or a carriage return, which some programs drop before they look.
bool LooksLikeFormula(const std::string& text)
{
    // A tab or carriage return at the very start counts on its own, before the blank skipping
    // below would pass over it.
    if (!text.empty() && (text[0] == '\t' || text[0] == '\r'))
        return true;
    static const char* const kBlanks[] = { " ", "\t", "\r", "\n", "\u3000" };
    static const char* const kFormula[] = { "=", "+", "-", "@", "\uFF1D", "\uFF0B", "\uFF0D", "\uFF20" };
    const auto startsWith = [&text](size_t at, const char* prefix) {
        return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
    };
    size_t at = 0;
    // Skips blanks one at a time until none matches. The ideographic space is several bytes in
    // UTF-8, so at advances by the matched prefix's length rather than by one.
    for (bool blank = true; blank && at < text.size();) {
        blank = false;
        for (const char* space : kBlanks) {
            if (startsWith(at, space)) {
                at += std::char_traits<char>::length(space);
                blank = true;
                break;
            }
        }
    }
    // The comparison is by bytes after the blanks, so "  -5" counts as a formula.
    return std::any_of(
        std::begin(kFormula), std::end(kFormula), [&](const char* sign) { return startsWith(at, sign); });
}

// One field of a CSV file (RFC 4180): quoted, quotes doubled. A text a
// spreadsheet would take for a formula gets a leading apostrophe, so that
// opening the file runs nothing a nickname holds.
std::string CsvField(const std::string& text)
{
    // Every field is quoted and its quotes doubled, so a"b becomes "a""b", and =1+1 becomes
    // "'=1+1".
    std::string field = "\"";
    if (LooksLikeFormula(text))
        field += '\'';
    for (const char ch : text) {
        if (ch == '"')
            field += '"';
        field += ch;
    }
    return field + "\"";
}

class Csv {
public:
    explicit Csv(std::initializer_list<const char*> header)
    {
        // UTF-8 with a byte order mark: spreadsheet programs then read the
        // Japanese names as UTF-8.
        text_ = "\xEF\xBB\xBF";
        std::vector<std::string> fields(header.begin(), header.end());
        // The header goes through the same quoting as the data rows.
        Row(fields);
    }
    void Row(const std::vector<std::string>& fields)
    {
        for (size_t i = 0; i < fields.size(); ++i)
            text_ += (i ? "," : "") + CsvField(fields[i]);
        // Rows end with CRLF.
        text_ += "\r\n";
    }
    // The text is moved into the reply, so Done is the last call on a Csv.
    Reply Done() { return Reply::Status(200, std::move(text_), "text/csv; charset=utf-8"); }

private:
    std::string text_;
};

std::string Number(double value)
{
    char text[32];
    // CSV averages get two decimals: 2.5 becomes "2.50".
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

double Rounded(double value)
{
    // Rounds half up to two decimals for JSON: 2.125 * 100 + 0.5 = 213, truncated to 213, gives
    // 2.13.
    return static_cast<double>(static_cast<long long>(value * 100 + 0.5)) / 100;
}

// The period of ?from=&to=: both optional, each a date; false when one is
// not a date.
bool PeriodOf(const std::multimap<std::string, std::string>& params, std::string& from, std::string& to)
{
    // A missing bound is passed to the store as an empty string; only a bound that is present must
    // be a date.
    from = Param(params, "from");
    to = Param(params, "to");
    return (from.empty() || IsDate(from)) && (to.empty() || IsDate(to));
}

// ?format=csv, or JSON; nullopt: another format.
std::optional<bool> WantsCsv(const std::multimap<std::string, std::string>& params)
{
    const std::string format = Param(params, "format");
    // No format and "json" both mean JSON. Any other value gives nullopt, which each handler
    // answers with 400.
    if (format.empty() || format == "json")
        return false;
    if (format == "csv")
        return true;
    return std::nullopt;
}

// "700ms", or "3s" for whole seconds: a duration as the options write it.
QString DurationText(std::chrono::milliseconds duration)
{
    const auto ms = duration.count();
    // Whole seconds print as seconds: 3000 gives "3s", 700 gives "700ms" and 0 gives "0s".
    return ms % 1000 == 0 ? QStringLiteral("%1s").arg(ms / 1000) : QStringLiteral("%1ms").arg(ms);
}

QJsonArray PlayersJson(const std::vector<GroupStore::Player>& players)
{
    QJsonArray list;
    for (const auto& player : players)
        list.append(QJsonObject { { QStringLiteral("nickname"), Q(player.nickname) },
            { QStringLiteral("member"), MemberJson(player.member) },
            { QStringLiteral("simulated"), player.simulated }, { QStringLiteral("takes"), player.takes } });
    return list;
}

QJsonObject MatchJson(const GroupStore::MatchRecord& match)
{
    return QJsonObject { { QStringLiteral("id"), static_cast<qint64>(match.id) },
        { QStringLiteral("date"), Q(match.date) }, { QStringLiteral("start"), Q(match.start) },
        { QStringLiteral("label"), Q(match.label) }, { QStringLiteral("outcome"), Q(match.outcome) },
        { QStringLiteral("players"), PlayersJson(match.players) } };
}

} // namespace

AdminSite::AdminSite(Match& match, const MemberBook& members, GroupSettings& settings,
    const ServerClock& clock, GroupStore& store, MatchPlanner& planner, ClientActivity& activity,
    Registration& registration, const MatchArchive& archive)
    : match_(match)
    , members_(members)
    , settings_(settings)
    , clock_(clock)
    , store_(store)
    , planner_(planner)
    , activity_(activity)
    , registration_(registration)
    , archive_(archive)
{
}

Reply AdminSite::Handle(const AdminRequest& request)
{
    const AdminPath* row = FindAdminPath(request.path, request.method);
    // A row without a handler, a console file, is answered 404 here, as is any path and method
    // missing from the table.
    if (!row || !row->handler)
        return Reply::Status(404, "unknown command\n");
    return (this->*row->handler)(request);
}

Reply AdminSite::State(const AdminRequest&)
{
    return Reply::Status(200, StateJson(), "application/json");
}

Reply AdminSite::Settings(const AdminRequest&)
{
    return Reply::Status(200, SettingsJson(), "application/json; charset=utf-8");
}

Reply AdminSite::Backup(const AdminRequest&)
{
    std::string error;
    // Snapshot gives the database's bytes, or nothing with error filled in; the bytes are moved
    // into the reply.
    auto snapshot = store_.Snapshot(error);
    if (!snapshot)
        return JsonError(500, "cannot read the database: " + error);
    return Reply::Status(200, std::move(*snapshot), "application/vnd.sqlite3");
}

Reply AdminSite::StartAfter(const std::optional<StartSpec>& start)
{
    // Shared by Start and StartAt. A start ParseStart rejects gives 400, a refusal by the planner
    // gives 409, and success echoes the match's schedule.
    if (!start)
        return Reply::Status(400, "bad start time\n");
    if (!planner_.OneOff(StartTimeOf(*start, clock_.WallNow())))
        return Reply::Status(409, "a match is being read; stop it first\n");
    return Reply::Text("scheduled " + match_.ScheduleText() + "\n");
}

Reply AdminSite::Start(const AdminRequest& request)
{
    const std::string in = Param(request.params, "in");
    // Seconds become a relative start: in=30 is parsed as "+30", and a missing in as "+10", the
    // same default the command-line client sends.
    return StartAfter(ParseStart("+" + (in.empty() ? std::string("10") : in)));
}

Reply AdminSite::StartAt(const AdminRequest& request)
{
    return StartAfter(ParseStart(Param(request.params, "time")));
}

Reply AdminSite::StopMatch(const AdminRequest&)
{
    if (!match_.Stop())
        return Reply::Status(409, "no match to stop\n");
    return Reply::Text("stopped\n");
}

Reply AdminSite::Restart(const AdminRequest&)
{
    match_.PulseRestart();
    return Reply::Text("restart signal raised\n");
}

Reply AdminSite::Image(const AdminRequest& request)
{
    const std::string key = Param(request.params, "key");
    if (!GroupSettings::IsValidImageKey(key))
        return Reply::Status(400, "bad key: letters, digits, _ and - only\n");
    // An empty body only switches the key. With a body the picture is stored first, and a refused
    // picture returns 400 and leaves the key unchanged.
    if (!request.body.empty() && !settings_.PutPicture(key, request.body))
        return Reply::Status(400, "picture too large or too many pictures\n");
    settings_.SetImageKey(key);
    return Reply::Text("image key " + key + "\n");
}

Reply AdminSite::Rest(const AdminRequest& request)
{
    const std::string on = Param(request.params, "on");
    if (on != "1" && on != "0")
        return Reply::Status(400, "rest?on=1 or rest?on=0\n");
    settings_.SetRest(on == "1");
    return Reply::Text(on == "1" ? "at rest\n" : "in service\n");
}

Reply AdminSite::Notice(const AdminRequest& request)
{
    // The body takes precedence over ?text=. The limit is 20000 bytes of the text, not 20000
    // characters.
    const std::string text = request.body.empty() ? Param(request.params, "text") : request.body;
    if (text.size() > 20000)
        return Reply::Status(400, "notice too long\n");
    std::string error;
    // Stored before SetNotice, so a failed write leaves the running notice as it was.
    if (!store_.SaveSettings({ { "notice", text } }, error))
        return Reply::Status(500, "cannot store the notice: " + error + "\n");
    settings_.SetNotice(text);
    return Reply::Text("notice set\n");
}

std::string AdminSite::StateJson()
{
    // The match at one moment: its phase, card, takes and views agree.
    const Match::Snapshot match = match_.Look();
    QJsonObject state;
    state[QStringLiteral("phase")] = QString::fromLatin1(Match::PhaseName(match.phase));
    state[QStringLiteral("schedule")] = QString::fromStdString(match.schedule);
    // counter and ordinal carry the same value.
    state[QStringLiteral("counter")] = match.ordinal;
    state[QStringLiteral("ordinal")] = match.ordinal;
    state[QStringLiteral("card")] = match.cardInPlay;
    state[QStringLiteral("members")] = members_.Count();
    const auto& takes = match.takes;
    const auto& opponents = match_.Opponents();
    QJsonArray takeList;
    for (const Take& take : takes) {
        QJsonObject entry;
        entry[QStringLiteral("ordinal")] = take.ordinal;
        entry[QStringLiteral("card")] = take.card;
        entry[QStringLiteral("by")] = ByName(take.by);
        // An opponent index outside the list leaves the entry without a name.
        if (take.by == Take::By::Opponent && take.opponent >= 0
            && take.opponent < static_cast<int>(opponents.size()))
            entry[QStringLiteral("name")] = QString::fromStdString(opponents[take.opponent].name);
        if (take.by == Take::By::Player) {
            entry[QStringLiteral("client")] = QString::fromStdString(take.client);
            entry[QStringLiteral("member")] = QString::fromStdString(take.member);
        }
        takeList.append(entry);
    }
    state[QStringLiteral("takes")] = takeList;
    // Member numbers the server cannot vouch for: the protocol carries no
    // proof of who a member is, so the organiser judges these.
    QJsonArray notes;
    for (const CreditNote& note : match.creditNotes) {
        QJsonObject entry;
        entry[QStringLiteral("member")] = QString::fromStdString(note.member);
        entry[QStringLiteral("client")] = QString::fromStdString(note.client);
        QStringList reasons;
        // A note may carry both reasons, joined as "no take, second address".
        if (note.tookNoCard)
            reasons << QStringLiteral("no take");
        if (!note.firstClient.empty())
            reasons << QStringLiteral("second address");
        entry[QStringLiteral("reason")] = reasons.join(QStringLiteral(", "));
        if (!note.firstClient.empty())
            entry[QStringLiteral("firstClient")] = QString::fromStdString(note.firstClient);
        if (note.ordinal > 0)
            entry[QStringLiteral("ordinal")] = note.ordinal;
        notes.append(entry);
    }
    state[QStringLiteral("credit")] = notes;
    QJsonArray rows;
    for (const ReportRow& row : ReportRows(takes, opponents, members_)) {
        QJsonObject entry;
        entry[QStringLiteral("label")] = QString::fromStdString(row.label);
        entry[QStringLiteral("cards")] = row.cards;
        // A stored name the report cannot carry as it is: shown beside the
        // substitute the players see.
        if (!row.stored.empty())
            entry[QStringLiteral("stored")] = QString::fromStdString(row.stored);
        rows.append(entry);
    }
    state[QStringLiteral("report")] = rows;
    // The players whose client asked the players' port for anything in the
    // last 30 s; the member number of an address is the one its takes in
    // this match were given.
    std::map<std::string, std::string> memberOf;
    // Later takes overwrite earlier ones, so an address is shown with the member of its last take
    // in this match.
    for (const Take& take : takes)
        if (take.by == Take::By::Player && !take.member.empty())
            memberOf[take.client] = take.member;
    QJsonArray connected;
    for (const auto& [client, seconds] : activity_.Recent()) {
        const auto member = memberOf.find(client);
        std::string nickname;
        // An address with no take, or digits the book has no nickname for, gets an empty nickname.
        if (member != memberOf.end())
            if (const auto code = members_.NicknameOf(std::stoi(member->second)))
                nickname = DisplayName(*code);
        connected.append(QJsonObject { { QStringLiteral("client"), Q(client) },
            { QStringLiteral("member"), Q(member == memberOf.end() ? std::string() : member->second) },
            { QStringLiteral("nickname"), Q(nickname) }, { QStringLiteral("seconds"), seconds } });
    }
    state[QStringLiteral("connected")] = connected;
    // What the match showed each player's connection: the counter last
    // answered, whether it is back for the next card, and whether the match
    // has stopped waiting for it until it is in step again.
    const auto now = clock_.Now();
    QJsonArray players;
    for (const auto& [connection, view] : match.views)
        players.append(QJsonObject { { QStringLiteral("connection"), Q(connection) },
            { QStringLiteral("counter"), view.counter }, { QStringLiteral("back"), view.back },
            { QStringLiteral("excused"), view.excused },
            { QStringLiteral("seconds"),
                static_cast<qint64>(
                    std::chrono::duration_cast<std::chrono::seconds>(now - view.seen).count()) } });
    state[QStringLiteral("players")] = players;
    // The registration's busy mark: the address holding it, and how many
    // addresses wait for their turn.
    const Registration::MarkState mark = registration_.Mark();
    state[QStringLiteral("registration")]
        = QJsonObject { { QStringLiteral("holder"), Q(mark.holder.value_or(std::string())) },
              { QStringLiteral("waiting"), static_cast<qint64>(mark.waiting) } };
    // The history's side: matches kept and not yet stored, the last
    // failure to store one, and whether each recent match is stored.
    const MatchArchive::Status archived = archive_.CurrentStatus();
    QJsonArray recent;
    for (const auto& kept : archived.recent)
        recent.append(QJsonObject { { QStringLiteral("date"), Q(kept.date) },
            { QStringLiteral("start"), Q(kept.start) }, { QStringLiteral("outcome"), Q(kept.outcome) },
            { QStringLiteral("stored"), kept.stored } });
    state[QStringLiteral("history")] = QJsonObject { { QStringLiteral("pending"), archived.pending },
        { QStringLiteral("lastError"), Q(archived.lastError) },
        { QStringLiteral("lastErrorAt"),
            Q(archived.lastError.empty() ? std::string() : LocalDateTime(archived.lastErrorAt)) },
        { QStringLiteral("matches"), recent } };
    return QJsonDocument(state).toJson(QJsonDocument::Compact).toStdString();
}

std::string AdminSite::SettingsJson()
{
    const GroupConfig config = settings_.Config();
    QJsonArray times;
    // Start times are kept as seconds of the day and written back as times of day.
    for (const int second : config.startTimes)
        times.append(Q(TimeOfDayText(second)));
    QJsonArray days;
    for (const auto& day : config.daysOff)
        days.append(Q(day));
    // next is empty when no start is scheduled.
    const auto next = match_.ScheduledStart();
    const MatchTiming timing = match_.Timing();
    const QJsonObject object { { QStringLiteral("weekdays"), Q(config.weekdays) },
        { QStringLiteral("pace"), DurationText(timing.pace) },
        { QStringLiteral("gap"), DurationText(timing.gap) },
        { QStringLiteral("lead"), DurationText(timing.lead) }, { QStringLiteral("startTimes"), times },
        { QStringLiteral("daysOff"), days }, { QStringLiteral("notice"), Q(config.notice) },
        { QStringLiteral("sessionLabel"), Q(config.sessionLabel) },
        { QStringLiteral("faceSet"), Q(config.faceSet) },
        { QStringLiteral("specialFlag"), Q(config.specialFlag) },
        { QStringLiteral("venue"), Q(config.venue) },
        { QStringLiteral("next"), Q(next ? LocalDateTime(*next) : std::string()) } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

Reply AdminSite::ChangeSettings(const AdminRequest& request)
{
    // The handler works on copies of the config and the timing, and any bad key or value returns
    // 400 before anything is stored or applied. A request therefore changes all its settings or
    // none.
    const std::string& body = request.body;
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return JsonError(400, "the body must be a JSON object");
    const QJsonObject changes = document.object();
    GroupConfig config = settings_.Config();
    // The pace, gap and lead hold for the running server (the options give
    // them at every start); a duration as the options write it, or a
    // number of milliseconds.
    MatchTiming timing = match_.Timing();
    // Each key maps to the field of the copy it changes, so one loop handles any mix of keys.
    const std::map<QString, std::chrono::milliseconds*> durations { { QStringLiteral("pace"), &timing.pace },
        { QStringLiteral("gap"), &timing.gap }, { QStringLiteral("lead"), &timing.lead } };
    const std::map<QString, std::string*> texts { { QStringLiteral("weekdays"), &config.weekdays },
        { QStringLiteral("notice"), &config.notice },
        { QStringLiteral("sessionLabel"), &config.sessionLabel },
        { QStringLiteral("faceSet"), &config.faceSet },
        { QStringLiteral("specialFlag"), &config.specialFlag }, { QStringLiteral("venue"), &config.venue } };
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        const QString key = it.key();
        if (const auto duration = durations.find(key); duration != durations.end()) {
            std::optional<std::chrono::milliseconds> value;
            // A string is read the way the options write a duration. A number must lie between 0
            // and below 1e9 and is truncated to whole milliseconds, so 700.9 gives 700.
            if (it.value().isString())
                value = ParseDuration(it.value().toString().toStdString());
            else if (it.value().isDouble() && it.value().toDouble() >= 0 && it.value().toDouble() < 1e9)
                value = std::chrono::milliseconds(static_cast<long long>(it.value().toDouble()));
            if (!value)
                return JsonError(400, key.toStdString() + ": a duration (700ms, 3s) or milliseconds");
            *duration->second = *value;
        } else if (const auto text = texts.find(key); text != texts.end()) {
            if (!it.value().isString())
                return JsonError(400, key.toStdString() + ": a text");
            *text->second = it.value().toString().toStdString();
        } else if (key == QLatin1String("startTimes")) {
            if (!it.value().isArray())
                return JsonError(400, "startTimes: a list of times HH:MM[:SS]");
            std::vector<int> times;
            for (const auto& value : it.value().toArray()) {
                const auto second
                    = value.isString() ? ParseTimeOfDay(value.toString().toStdString()) : std::nullopt;
                if (!second)
                    return JsonError(400, "startTimes: a list of times HH:MM[:SS]");
                times.push_back(*second);
            }
            // Sorted and without duplicates: 21:00, 19:30, 21:00 is kept as 19:30, 21:00.
            std::sort(times.begin(), times.end());
            times.erase(std::unique(times.begin(), times.end()), times.end());
            config.startTimes = times;
        } else if (key == QLatin1String("daysOff")) {
            if (!it.value().isArray())
                return JsonError(400, "daysOff: a list of dates YYYY-MM-DD");
            std::vector<std::string> days;
            for (const auto& value : it.value().toArray()) {
                if (!value.isString() || !IsDate(value.toString().toStdString()))
                    return JsonError(400, "daysOff: a list of dates YYYY-MM-DD");
                days.push_back(value.toString().toStdString());
            }
            // Dates in YYYY-MM-DD sort as text in date order, and duplicates are dropped.
            std::sort(days.begin(), days.end());
            days.erase(std::unique(days.begin(), days.end()), days.end());
            config.daysOff = days;
        } else {
            return JsonError(400, "unknown setting " + key.toStdString());
        }
    }
    // Whole-config and timing checks run after every key is applied, so a clash between two keys
    // of one request is also caught.
    if (const auto problem = config.Problem())
        return JsonError(400, *problem);
    if (const auto problem = TimingProblem(timing.pace, timing.gap, timing.lead))
        return JsonError(400, *problem);
    std::string error;
    // Only the config is written. The order of store, then match, settings and planner means a
    // failed write leaves the running server unchanged, timing included.
    if (!store_.SaveSettings(config.Stored(), error))
        return JsonError(500, "cannot store the settings: " + error);
    match_.SetTiming(timing.pace, timing.gap, timing.lead);
    settings_.SetConfig(config);
    planner_.SettingsChanged();
    // The answer is the settings as they now stand, in the same form as GET /settings.
    return Reply::Status(200, SettingsJson(), "application/json; charset=utf-8");
}

Reply AdminSite::MemberList(const AdminRequest&)
{
    QJsonArray list;
    for (const auto& member : store_.Members()) {
        const std::string nickname = DisplayName(member.nicknameCode);
        QJsonObject entry { { QStringLiteral("number"), member.number },
            { QStringLiteral("member"), Q(MemberText(member.number)) },
            { QStringLiteral("nickname"), Q(nickname) },
            { QStringLiteral("registered"),
                member.registered.empty() ? QJsonValue(QJsonValue::Null)
                                          : QJsonValue(Q(LocalFromUtc(member.registered))) },
            { QStringLiteral("freed"), member.freed } };
        // Registered before such names were refused: the report carries
        // this in its place.
        if (const std::string label = LabelForReport(nickname); label != nickname)
            entry[QStringLiteral("reportName")] = Q(label);
        list.append(entry);
    }
    return Json(QJsonObject { { QStringLiteral("members"), list } });
}

Reply AdminSite::FreeMember(const AdminRequest& request)
{
    const auto& params = request.params;
    const long long number = PositiveNumber(Param(params, "number"));
    // PositiveNumber returns -1 for anything malformed, which number <= 0 catches. The upper bound
    // keeps the cast to int within member numbers.
    if (number <= 0 || number > kHighestMemberNumber)
        return JsonError(400, "number: a member number");
    // Failed falls out of the switch into the 500 below, as would any value outside the enum.
    switch (store_.FreeMember(static_cast<int>(number))) {
    case GroupStore::Freed::Done:
        return Json(QJsonObject {
            { QStringLiteral("number"), static_cast<int>(number) }, { QStringLiteral("freed"), true } });
    case GroupStore::Freed::NoSuchMember:
        return JsonError(404, "no such member");
    case GroupStore::Freed::AlreadyFree:
        return JsonError(409, "the member's nickname is free already");
    case GroupStore::Freed::Failed:
        break;
    }
    return JsonError(500, "cannot write the members' file");
}

Reply AdminSite::History(const AdminRequest& request)
{
    const auto& params = request.params;
    std::string from;
    std::string to;
    const auto csv = WantsCsv(params);
    // A bad date and an unknown format get the same 400.
    if (!PeriodOf(params, from, to) || !csv)
        return JsonError(400, "from, to: dates YYYY-MM-DD; format: csv or json");
    const auto matches = store_.Matches(from, to);
    if (*csv) {
        Csv table({ "id", "date", "start", "label", "outcome", "nickname", "member", "simulated", "takes" });
        // One CSV row per player of each match, so a match without players gives no row.
        for (const auto& match : matches)
            for (const auto& player : match.players)
                table.Row({ std::to_string(match.id), match.date, match.start, match.label, match.outcome,
                    player.nickname, MemberText(player.member), player.simulated ? "1" : "0",
                    std::to_string(player.takes) });
        return table.Done();
    }
    QJsonArray list;
    for (const auto& match : matches)
        list.append(MatchJson(match));
    return Json(QJsonObject { { QStringLiteral("matches"), list } });
}

Reply AdminSite::HistoryMatch(const AdminRequest& request)
{
    const auto& params = request.params;
    const long long id = PositiveNumber(Param(params, "id"));
    const auto csv = WantsCsv(params);
    // There is no default id: a missing id reads as -1 and is refused.
    if (id <= 0 || !csv)
        return JsonError(400, "id: a match number; format: csv or json");
    const auto match = store_.MatchById(id);
    if (!match)
        return JsonError(404, "no such match");
    // A negative or too large taker index gives no player, which shows as empty CSV fields and
    // JSON nulls.
    const auto takerOf = [&match](const GroupStore::CardRecord& card) -> const GroupStore::Player* {
        return card.taker >= 0 && card.taker < static_cast<int>(match->players.size())
            ? &match->players[card.taker]
            : nullptr;
    };
    if (*csv) {
        Csv table({ "ordinal", "card", "taker", "member", "simulated", "ms", "faults" });
        for (const auto& card : match->cards) {
            const auto* taker = takerOf(card);
            // A negative ms is written as an empty field.
            table.Row({ std::to_string(card.ordinal), std::to_string(card.card), taker ? taker->nickname : "",
                taker ? MemberText(taker->member) : "", taker && taker->simulated ? "1" : "0",
                card.ms >= 0 ? std::to_string(card.ms) : "", std::to_string(card.faults) });
        }
        return table.Done();
    }
    QJsonObject object = MatchJson(*match);
    QJsonArray cards;
    for (const auto& card : match->cards) {
        const auto* taker = takerOf(card);
        cards.append(
            QJsonObject { { QStringLiteral("ordinal"), card.ordinal }, { QStringLiteral("card"), card.card },
                { QStringLiteral("taker"),
                    taker ? QJsonValue(Q(taker->nickname)) : QJsonValue(QJsonValue::Null) },
                { QStringLiteral("member"),
                    taker && taker->member > 0 ? QJsonValue(Q(MemberText(taker->member)))
                                               : QJsonValue(QJsonValue::Null) },
                { QStringLiteral("simulated"), taker && taker->simulated },
                { QStringLiteral("ms"), card.ms >= 0 ? QJsonValue(card.ms) : QJsonValue(QJsonValue::Null) },
                { QStringLiteral("faults"), card.faults } });
    }
    object[QStringLiteral("cards")] = cards;
    return Json(object);
}

Reply AdminSite::HistoryMember(const AdminRequest& request)
{
    const auto& params = request.params;
    const long long number = PositiveNumber(Param(params, "number"));
    const auto csv = WantsCsv(params);
    if (number <= 0 || number > kHighestMemberNumber || !csv)
        return JsonError(400, "number: a member number; format: csv or json");
    const auto history = store_.HistoryOf(static_cast<int>(number));
    if (!history)
        return JsonError(404, "no such member");
    if (*csv) {
        Csv table({ "id", "date", "start", "takes", "rank" });
        for (const auto& match : history->matches)
            table.Row({ std::to_string(match.id), match.date, match.start, std::to_string(match.takes),
                std::to_string(match.rank) });
        return table.Done();
    }
    QJsonArray matches;
    for (const auto& match : history->matches)
        matches.append(QJsonObject { { QStringLiteral("id"), static_cast<qint64>(match.id) },
            { QStringLiteral("date"), Q(match.date) }, { QStringLiteral("start"), Q(match.start) },
            { QStringLiteral("takes"), match.takes }, { QStringLiteral("rank"), match.rank } });
    const int count = static_cast<int>(history->matches.size());
    return Json(QJsonObject { { QStringLiteral("member"), Q(MemberText(static_cast<int>(number))) },
        { QStringLiteral("nickname"), Q(DisplayName(history->nicknameCode)) },
        { QStringLiteral("matches"), matches },
        { QStringLiteral("totals"),
            QJsonObject { { QStringLiteral("matches"), count }, { QStringLiteral("takes"), history->takes },
                { QStringLiteral("average"),
                    count ? Rounded(static_cast<double>(history->takes) / count) : 0.0 } } } });
}

Reply AdminSite::StandingsTable(const AdminRequest& request)
{
    const auto& params = request.params;
    std::string from;
    std::string to;
    const auto csv = WantsCsv(params);
    if (!PeriodOf(params, from, to) || !csv)
        return JsonError(400, "from, to: dates YYYY-MM-DD; format: csv or json");
    // CSV writes the average as text with two decimals, and JSON as a rounded number.
    const auto rows = store_.Standings(from, to);
    if (*csv) {
        Csv table({ "rank", "nickname", "member", "simulated", "matches", "takes", "average" });
        for (const auto& row : rows)
            table.Row(
                { std::to_string(row.rank), row.nickname, MemberText(row.member), row.simulated ? "1" : "0",
                    std::to_string(row.matches), std::to_string(row.takes), Number(row.average) });
        return table.Done();
    }
    QJsonArray list;
    for (const auto& row : rows)
        list.append(QJsonObject { { QStringLiteral("rank"), row.rank },
            { QStringLiteral("nickname"), Q(row.nickname) },
            { QStringLiteral("member"), MemberJson(row.member) },
            { QStringLiteral("simulated"), row.simulated }, { QStringLiteral("matches"), row.matches },
            { QStringLiteral("takes"), row.takes }, { QStringLiteral("average"), Rounded(row.average) } });
    return Json(QJsonObject { { QStringLiteral("from"), Q(from) }, { QStringLiteral("to"), Q(to) },
        { QStringLiteral("rows"), list } });
}

} // namespace tsukikage::server
