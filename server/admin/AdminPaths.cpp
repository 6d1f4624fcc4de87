/*
 * Holds the admin port's one table of paths and the lookups built on it. The HTTP side finds a row
 * by path and method. The command-line client finds a row by its word and uses the row's call
 * function to turn its arguments into an AdminCall. The usage text is generated from the same
 * rows. Each argument converter in the anonymous namespace checks its argument count. It either
 * returns an error message, or fills params, body, contentType or saveTo and returns nullopt.
 */
#include "server/admin/AdminPaths.h"

#include "server/admin/AdminSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tsukikage::server {

namespace {

using Arguments = std::vector<std::string>;
using Problem = std::optional<std::string>;
using Kind = AdminPath::Kind;

Problem NoArguments(const Arguments& arguments, AdminCall&)
{
    if (!arguments.empty())
        return std::string("takes no argument");
    return std::nullopt;
}

// One argument, sent as the query's `name`.
template <const char* name> Problem OneValue(const Arguments& arguments, AdminCall& call)
{
    // The query name is a template argument, so the table can hold one plain function pointer per
    // name.
    if (arguments.size() != 1)
        return std::string("takes one argument");
    call.params.emplace(name, arguments[0]);
    return std::nullopt;
}

// These are named arrays with static storage because a string literal cannot be a template
// argument of OneValue.
constexpr char kTime[] = "time";
constexpr char kNumber[] = "number";

Problem StartIn(const Arguments& arguments, AdminCall& call)
{
    if (arguments.size() > 1)
        return std::string("takes the seconds to the start, or nothing");
    // No argument means a start in 10 seconds. The value is passed on as text and only parsed by
    // the server.
    call.params.emplace("in", arguments.empty() ? "10" : arguments[0]);
    return std::nullopt;
}

Problem RestOnOff(const Arguments& arguments, AdminCall& call)
{
    if (arguments.size() != 1 || (arguments[0] != "on" && arguments[0] != "off"))
        return std::string("takes on or off");
    // on and off become 1 and 0, the only values the server's Rest handler accepts.
    call.params.emplace("on", arguments[0] == "on" ? "1" : "0");
    return std::nullopt;
}

Problem NoticeText(const Arguments& arguments, AdminCall& call)
{
    if (arguments.empty())
        return std::string("takes the notice's text");
    // The words are joined with single spaces, so notice Open at 8 sends the body "Open at 8"; the
    // shell's own spacing between words is lost.
    for (size_t i = 0; i < arguments.size(); ++i)
        call.body += (i ? " " : "") + arguments[i];
    return std::nullopt;
}

Problem ImageKey(const Arguments& arguments, AdminCall& call)
{
    if (arguments.empty() || arguments.size() > 2)
        return std::string("takes a key and perhaps a JPEG file");
    call.params.emplace("key", arguments[0]);
    if (arguments.size() == 2) {
        // The file is read whole in binary mode into the body, and its content is not checked
        // here.
        std::ifstream in(arguments[1], std::ios::binary);
        if (!in)
            return "cannot read " + arguments[1];
        std::ostringstream content;
        content << in.rdbuf();
        call.body = content.str();
    }
    return std::nullopt;
}

// "set KEY VALUE": one setting as JSON; a list is given with commas.
Problem OneSetting(const Arguments& arguments, AdminCall& call)
{
    // Only startTimes and daysOff become JSON arrays. Every other value is sent as a JSON string,
    // numbers included, so set pace 700 sends {"pace":"700"}.
    if (arguments.size() != 2)
        return std::string("takes a setting's name and its value");
    const QString key = QString::fromStdString(arguments[0]);
    QJsonObject change;
    if (key == QLatin1String("startTimes") || key == QLatin1String("daysOff")) {
        QJsonArray items;
        // SkipEmptyParts drops empty items, so 19:30,,21:00, and 19:30,21:00 both give two times.
        for (const QString& item :
            QString::fromStdString(arguments[1]).split(QLatin1Char(','), Qt::SkipEmptyParts))
            items.append(item);
        change[key] = items;
    } else {
        change[key] = QString::fromStdString(arguments[1]);
    }
    call.body = QJsonDocument(change).toJson(QJsonDocument::Compact).toStdString();
    call.contentType = "application/json";
    return std::nullopt;
}

Problem SaveTo(const Arguments& arguments, AdminCall& call)
{
    if (arguments.size() != 1)
        return std::string("takes the file to write");
    // The answer's bytes go to this file instead of the output.
    call.saveTo = arguments[0];
    return std::nullopt;
}

} // namespace

const std::vector<AdminPath>& AdminPaths()
{
    // Lookups return the first matching row, and the usage lists commands in this order. /settings
    // appears twice, once per method, so one path takes both GET and POST. Rows without a command
    // word, such as /history/match, are served on the port but get no client command and no usage
    // line.
    static const std::vector<AdminPath> paths = {
        // The console: its page, script, style and icon.
        { "/", "GET", Kind::ConsoleFile, nullptr },
        { "/index.html", "GET", Kind::ConsoleFile, nullptr },
        { "/console.js", "GET", Kind::ConsoleFile, nullptr },
        { "/console.css", "GET", Kind::ConsoleFile, nullptr },
        { "/favicon.svg", "GET", Kind::ConsoleFile, nullptr },
        // The match.
        { "/start", "POST", Kind::Command, &AdminSite::Start, "start", "[SECONDS]",
            "open the session now and start in SECONDS (default 10)", StartIn },
        { "/start-at", "POST", Kind::Command, &AdminSite::StartAt, "start-at", "HH:MM[:SS]",
            "schedule the next match", OneValue<kTime> },
        { "/stop", "POST", Kind::Command, &AdminSite::StopMatch, "stop", "",
            "stop the match: the players see \"nogo\" (time over)", NoArguments },
        { "/restart", "POST", Kind::Command, &AdminSite::Restart, "restart", "",
            "raise the restart signal for a moment", NoArguments },
        { "/image", "POST", Kind::Command, &AdminSite::Image, "image", "KEY [FILE]",
            "push the shared picture KEY (FILE: a JPEG to serve\nas it); \"siroji\" makes every player join, "
            "\"no\" ends it",
            ImageKey },
        { "/rest", "POST", Kind::Command, &AdminSite::Rest, "rest", "on|off",
            "put the server at rest or back in service", RestOnOff },
        { "/notice", "POST", Kind::Command, &AdminSite::Notice, "notice", "TEXT",
            "replace the group's notice", NoticeText },
        { "/state", "GET", Kind::Read, &AdminSite::State, "state", "",
            "print the match state, the takes and the history's\nstorage as JSON", NoArguments },
        // The group's settings.
        { "/settings", "GET", Kind::Read, &AdminSite::Settings, "settings", "",
            "print the group's settings as JSON", NoArguments },
        { "/settings", "POST", Kind::Command, &AdminSite::ChangeSettings, "set", "KEY VALUE",
            "change one setting (weekdays, startTimes, daysOff,\nnotice, sessionLabel, faceSet, specialFlag, "
            "venue;\npace, gap, lead until the server restarts);\nlists are given with commas: set "
            "startTimes "
            "19:30,21:00",
            OneSetting },
        // The members and the history.
        { "/members", "GET", Kind::Read, &AdminSite::MemberList, "members", "", "print the members as JSON",
            NoArguments },
        { "/members/free", "POST", Kind::Command, &AdminSite::FreeMember, "free", "NUMBER",
            "free member NUMBER's nickname for a new registration", OneValue<kNumber> },
        { "/history", "GET", Kind::Read, &AdminSite::History, "history", "", "print the matches as JSON",
            NoArguments },
        { "/history/match", "GET", Kind::Read, &AdminSite::HistoryMatch },
        { "/history/member", "GET", Kind::Read, &AdminSite::HistoryMember },
        { "/standings", "GET", Kind::Read, &AdminSite::StandingsTable },
        { "/backup", "GET", Kind::Read, &AdminSite::Backup, "backup", "FILE",
            "write a copy of the database, as it is at one\nmoment, to FILE (README: backups and restoring)",
            SaveTo },
    };
    return paths;
}

const AdminPath* FindAdminPath(const std::string& path, const std::string& method)
{
    // HEAD is looked up as GET, so every GET row also answers HEAD, and a POST-only path is not
    // found for HEAD.
    const std::string wanted = method == "HEAD" ? "GET" : method;
    for (const AdminPath& row : AdminPaths())
        if (path == row.path && wanted == row.method)
            return &row;
    return nullptr;
}

std::string AllowedMethods(const std::string& path)
{
    std::string allowed;
    // Every row of the path contributes, so /settings gives "GET, HEAD, POST" in table order.
    for (const AdminPath& row : AdminPaths()) {
        if (path != row.path)
            continue;
        allowed += allowed.empty() ? "" : ", ";
        allowed += std::string(row.method) == "GET" ? "GET, HEAD" : row.method;
    }
    return allowed;
}

const AdminPath* FindAdminCommand(const std::string& command)
{
    // Rows without a word are skipped, so no console file can be reached as a command.
    for (const AdminPath& row : AdminPaths())
        if (row.command && command == row.command)
            return &row;
    return nullptr;
}

std::string AdminUsage()
{
    constexpr size_t kHelpColumn = 24;
    // Each line is two spaces, then the words padded to column 24 (or followed by two spaces if
    // they already reach it), then the help. Every '\n' in the help starts a new line indented to
    // the same column. For example, "  start [SECONDS]" is 17 characters and gets 7 spaces.
    const auto line = [](std::string words, const char* help) {
        words = "  " + words;
        words
            += words.size() < kHelpColumn ? std::string(kHelpColumn - words.size(), ' ') : std::string("  ");
        for (const char* at = help; *at; ++at) {
            words += *at;
            if (*at == '\n')
                words += std::string(kHelpColumn, ' ');
        }
        return words + "\n";
    };
    std::string text = R"(
Admin commands (on the admin port, from this machine only; they carry the
console secret read from --secret-file, by default the one beside the
default database, tsukikage-members.sqlite.console-secret):
)";
    // console-url has no row in the table, so it is written here, ahead of the table's commands.
    text += line("console-url",
        "print the address of the organiser's web console,\nwith the secret (open it in a browser on this "
        "machine)");
    for (const AdminPath& row : AdminPaths())
        if (row.command)
            text += line(std::string(row.command) + (*row.arguments ? " " : "") + row.arguments, row.help);
    return text;
}

} // namespace tsukikage::server
