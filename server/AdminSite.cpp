/*
 * Serves the organiser's commands: Handle maps each path to one action on the match or the group
 * settings and answers with a text or a status reply, and "/state" returns the JSON snapshot built
 * by StateJson. The two start commands turn a parsed start into a time against the clock's wall
 * time before the match schedules it. Match, member store, settings and clock are held by
 * reference, so they must outlive the site.
 */
#include "AdminSite.h"

#include "Options.h"
#include "Report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace tsukikage::server {

namespace {

// A missing name gives an empty string, which the commands treat as not given; a name given more
// than once yields one of its values.
std::string Param(const std::multimap<std::string, std::string>& params, const std::string& name)
{
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Nobody, and any value outside the enum, fall through to "nobody".
QString ByName(Take::By by)
{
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

} // namespace

AdminSite::AdminSite(Match& match, MemberStore& members, GroupSettings& settings, const ServerClock& clock)
    : match_(match)
    , members_(members)
    , settings_(settings)
    , clock_(clock)
{
}

Reply AdminSite::Handle(
    const std::string& path, const std::multimap<std::string, std::string>& params, const std::string& body)
{
    if (path == "/start" || path == "/start-at") {
        std::optional<StartSpec> start;
        if (path == "/start") {
            const std::string in = Param(params, "in");
            // "/start" takes a delay "in" and prefixes "+" for ParseStart, with "+10" when it is
            // absent; in=5 becomes "+5". "/start-at" passes "time" unchanged.
            start = ParseStart("+" + (in.empty() ? std::string("10") : in));
        } else {
            start = ParseStart(Param(params, "time"));
        }
        if (!start)
            return Reply::Status(400, "bad start time\n");
        if (!match_.ScheduleAt(StartTimeOf(*start, clock_.WallNow())))
            return Reply::Status(409, "a match is being read; stop it first\n");
        return Reply::Text("scheduled " + match_.ScheduleText() + "\n");
    }
    if (path == "/stop") {
        if (!match_.Stop())
            return Reply::Status(409, "no match to stop\n");
        return Reply::Text("stopped\n");
    }
    if (path == "/restart") {
        match_.PulseRestart();
        return Reply::Text("restart signal raised\n");
    }
    if (path == "/image") {
        const std::string key = Param(params, "key");
        if (!GroupSettings::IsValidImageKey(key))
            return Reply::Status(400, "bad key: letters, digits, _ and - only\n");
        // An empty body only switches the key; a nonempty one must be stored first, and a refused
        // picture leaves the key as it was.
        if (!body.empty() && !settings_.PutPicture(key, body))
            return Reply::Status(400, "picture too large or too many pictures\n");
        settings_.SetImageKey(key);
        return Reply::Text("image key " + key + "\n");
    }
    if (path == "/rest") {
        const std::string on = Param(params, "on");
        // Only exactly "1" or "0" are accepted; "true" or a missing value gives 400.
        if (on != "1" && on != "0")
            return Reply::Status(400, "rest?on=1 or rest?on=0\n");
        settings_.SetRest(on == "1");
        return Reply::Text(on == "1" ? "at rest\n" : "in service\n");
    }
    if (path == "/notice") {
        // A body takes precedence over the text parameter; the limit counts bytes, not characters.
        const std::string text = body.empty() ? Param(params, "text") : body;
        if (text.size() > 20000)
            return Reply::Status(400, "notice too long\n");
        settings_.SetNotice(text);
        return Reply::Text("notice set\n");
    }
    if (path == "/state")
        return Reply::Status(200, StateJson(), "application/json");
    return Reply::Status(404, "unknown command\n");
}

std::string AdminSite::StateJson()
{
    QJsonObject state;
    state[QStringLiteral("phase")] = QString::fromLatin1(Match::PhaseName(match_.CurrentPhase()));
    state[QStringLiteral("schedule")] = QString::fromStdString(match_.ScheduleText());
    state[QStringLiteral("counter")] = match_.Ordinal();
    state[QStringLiteral("members")] = members_.Count();
    // Read once, the takes serve both the take list and the report rows, so both describe the same
    // takes.
    const auto takes = match_.Takes();
    const auto& opponents = match_.Opponents();
    QJsonArray takeList;
    for (const Take& take : takes) {
        QJsonObject entry;
        entry[QStringLiteral("ordinal")] = take.ordinal;
        entry[QStringLiteral("card")] = take.card;
        entry[QStringLiteral("by")] = ByName(take.by);
        // The opponent's name is added only for an index inside the opponent list; otherwise the
        // entry has no name.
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
    for (const CreditNote& note : match_.CreditNotes()) {
        QJsonObject entry;
        entry[QStringLiteral("member")] = QString::fromStdString(note.member);
        entry[QStringLiteral("client")] = QString::fromStdString(note.client);
        QStringList reasons;
        if (note.tookNoCard)
            reasons << QStringLiteral("no take");
        // A nonempty first client marks a second address; with both reasons the text reads "no
        // take, second address".
        if (!note.firstClient.empty())
            reasons << QStringLiteral("second address");
        entry[QStringLiteral("reason")] = reasons.join(QStringLiteral(", "));
        if (!note.firstClient.empty())
            entry[QStringLiteral("firstClient")] = QString::fromStdString(note.firstClient);
        // The ordinal appears only when it is positive.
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
        rows.append(entry);
    }
    state[QStringLiteral("report")] = rows;
    // Compact JSON, one line with no indentation.
    return QJsonDocument(state).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace tsukikage::server
