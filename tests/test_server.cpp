// tsukikage-server over real HTTP on 127.0.0.1: the paths the client
// reads, the registration protocol, the member file across a restart, the
// admin port, and bad requests.

#include "core/TimeServiceDate.h"
#include "server/base/Cards.h"
#include "server/base/ClientActivity.h"
#include "support/GroupServerFixture.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sys/resource.h>

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

QString Decoded(const std::string& encoded)
{
    return DecodeServerText(QString::fromStdString(encoded));
}

// The 44 card numbers of a list "," + 44 x "N,", or empty when malformed.
std::vector<int> ListCards(const std::string& list)
{
    // The pattern demands a leading comma and then exactly 44 numbers from 1 to 99, each followed
    // by a comma. So ",3,17,…," with 44 entries passes, while ",07,…" or a list of 43 fails and
    // gives an empty vector, which IsPermutation then rejects.
    static const QRegularExpression form(QStringLiteral("^,(?:[1-9][0-9]?,){44}$"));
    if (!form.match(QString::fromStdString(list)).hasMatch())
        return {};
    // mid(1) drops the leading comma, and SkipEmptyParts drops the empty piece after the trailing
    // comma. That leaves exactly the 44 fields the pattern already checked.
    std::vector<int> cards;
    for (const QString& field :
        QString::fromStdString(list).mid(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        cards.push_back(field.toInt());
    return cards;
}

// Takes the vector by value, so sorting leaves the caller's list alone. It returns true only when
// the sorted values are 1 through 44, each once; a duplicate, a gap or an empty vector compares
// unequal.
bool IsPermutation(std::vector<int> cards)
{
    std::sort(cards.begin(), cards.end());
    std::vector<int> all(44);
    for (int i = 0; i < 44; ++i)
        all[i] = i + 1;
    return cards == all;
}

} // namespace

// Qt Test runs every private slot as a test, and each foo_data slot supplies the rows for foo.
// init runs before every test and row, so each server here starts with an empty temporary
// directory and database.
class TestServer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void options_data();
    void options();
    void helpListsWhatIsParsed();
    void catalogue_data();
    void catalogue();
    void timeServiceAtHostRoot();
    void assetsServed();
    void assetsServedInParts_data();
    void assetsServedInParts();
    void cardListsFreshPerSession();
    void explanationsServeTheCards();
    void cardFileChecked_data();
    void cardFileChecked();
    void registration();
    void busyMarkIsSeenByOthersOnly();
    void concurrentRegistrationsKeepTheirPositions();
    void playersBehindALocalProxy();
    void refusedNicknames_data();
    void refusedNicknames();
    void restartKeepsRegistrations();
    void adminCommands();
    void adminRefusedOnPlayersPort_data();
    void adminRefusedOnPlayersPort();
    void holdsFiveHundredConnections();
    void badRequestsChangeNothing_data();
    void badRequestsChangeNothing();
    void fullActivityTableSweepsOnceASecond();

private:
    // Replaced in init before each test; the previous QTemporaryDir is destroyed then and removes
    // its folder with the files the last server wrote.
    std::unique_ptr<QTemporaryDir> dir_;
    // Every test puts its member database at the same name inside the fresh directory.
    // restartKeepsRegistrations opens it with two servers in turn to show what survives.
    QString database() const { return dir_->filePath(QStringLiteral("members.sqlite")); }
};

void TestServer::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Each row pairs command-line arguments with the start of the expected outcome. options() renders
// the parsed result in one of four shapes, chosen by the outcome's first word: times, start, pace
// or the default listen line.
void TestServer::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outcome"); // what the options hold, or "error: ..." / "help"

    // With no arguments the listen line shows the admin port as 8081, one above the default 8080.
    // The "a switch takes no value" row shows the same rule with 9000 giving 9001.
    QTest::newRow("defaults") << QStringList {} << "127.0.0.1:8080 admin 8081 root / group demo opponents 0";
    QTest::newRow("root made a folder") << QStringList { "--root",
        "karuta//club" } << "127.0.0.1:8080 admin 8081 root /karuta/club/ group demo opponents 0";
    // Port 0 carries over to the admin port as 0 instead of 1, so both can be any free port.
    QTest::newRow("any free ports") << QStringList { "--port", "0" }
                                    << "127.0.0.1:0 admin 0 root / group demo opponents 0";
    // Two generated opponents plus one named one give a count of 3.
    QTest::newRow("opponents") << QStringList { "--opponents", "2", "--opponent", "タカ:5" }
                               << "127.0.0.1:8080 admin 8081 root / group demo opponents 3";
    QTest::newRow("start in words") << QStringList { "--start", "in 60 seconds" } << "start +60";
    QTest::newRow("start plus") << QStringList { "--start", "+90" } << "start +90";
    // 19:30 is 19 × 3600 + 30 × 60 = 70200 seconds into the day.
    QTest::newRow("start time") << QStringList { "--start", "19:30" } << "start 70200";
    QTest::newRow("start time as the schedule's")
        << QStringList { "--start", "19:30" } << "times 70200 first 70200 off ";
    // 19:30:30 is 70230 and 21:00 is 75600. The repeated 21:00 appears once, the times come out
    // sorted, and the earliest becomes the first start.
    QTest::newRow("start times sorted, the first the start")
        << QStringList { "--start", "21:00,19:30:30,21:00" } << "times 70230,75600 first 70230 off ";
    // A relative start fills no start times and shows as "+". A start given as times shows its
    // seconds of day, and no start at all shows "none".
    QTest::newRow("a delay is no schedule") << QStringList { "--start", "+90" } << "times  first + off ";
    QTest::newRow("days off") << QStringList { "--days-off", "2027-01-01,2026-12-29" }
                              << "times  first none off 2026-12-29,2027-01-01";
    QTest::newRow("a delay among times") << QStringList { "--start", "19:30,+60" } << "error: bad --start";
    QTest::newRow("empty time in a list") << QStringList { "--start", "19:30," } << "error: bad --start";
    QTest::newRow("month 13 off") << QStringList { "--days-off", "2026-13-01" } << "error: bad --days-off";
    // 2027 is no leap year, so its 29 February is refused, while the 2028 row below is accepted.
    // The days off come out sorted, as the "days off" row shows.
    QTest::newRow("no 29 February in 2027")
        << QStringList { "--days-off", "2026-12-29,2027-02-29" } << "error: bad --days-off";
    QTest::newRow("no 31 April") << QStringList { "--days-off", "2026-04-31" } << "error: bad --days-off";
    QTest::newRow("29 February in 2028")
        << QStringList { "--days-off", "2028-02-29" } << "times  first none off 2028-02-29";
    // Durations take a unit suffix: 300ms gives 300, 2s gives 2000 and 1m gives 60000
    // milliseconds. Lead keeps its default of 250, and the next row shows the defaults for pace,
    // gap and open-before.
    QTest::newRow("durations") << QStringList { "--pace", "300ms", "--gap", "2s", "--open-before", "1m" }
                               << "pace 300 gap 2000 open 60000 lead 250";
    QTest::newRow("lead") << QStringList { "--lead", "450ms" } << "pace 12000 gap 3000 open 60000 lead 450";
    QTest::newRow("bad lead") << QStringList { "--lead", "soon" } << "error: bad --lead soon";
    QTest::newRow("help") << QStringList { "--help" } << "help";
    QTest::newRow("root leaving the folder") << QStringList { "--root", "/a/../b" } << "error: bad --root";
    QTest::newRow("group as a path") << QStringList { "--group", "../etc" } << "error: bad --group";
    QTest::newRow("hour 25") << QStringList { "--start", "25:00" } << "error: bad --start";
    QTest::newRow("level 6") << QStringList { "--opponent", "タカ:6" } << "error: bad --opponent";
    QTest::newRow("same ports") << QStringList { "--port", "9000", "--admin-port", "9000" }
                                << "error: the admin port";
    QTest::newRow("pace too short") << QStringList { "--pace", "50ms" } << "error: --pace";
    // The bounds are inclusive: 700 ms gap and 100 ms lead pass, and the rows below refuse 699 and
    // 99.
    QTest::newRow("gap and lead at their least")
        << QStringList { "--gap", "700ms", "--lead", "100ms" } << "pace 12000 gap 700 open 60000 lead 100";
    QTest::newRow("gap below its least")
        << QStringList { "--gap", "699ms" } << "error: --gap must be at least 700ms: between two cards";
    QTest::newRow("lead below its least")
        << QStringList { "--lead", "99ms" } << "error: --lead must be at least 100ms: the client asks";
    QTest::newRow("value missing") << QStringList { "--port" } << "error: --port needs a value";
    QTest::newRow("unknown option") << QStringList { "--colour", "red" } << "error: unknown option --colour";
    QTest::newRow("unknown option alone") << QStringList { "--colour" } << "error: unknown option --colour";
    QTest::newRow("not an option") << QStringList { "colour" } << "error: unknown argument colour";
    // --forwarded-for takes no value, so the --port after it is read as the next option, not
    // swallowed as its argument.
    QTest::newRow("a switch takes no value") << QStringList { "--forwarded-for", "--port", "9000" }
                                             << "127.0.0.1:9000 admin 9001 root / group demo opponents 0";
}

void TestServer::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, outcome);
    std::vector<std::string> list;
    for (const QString& argument : arguments)
        list.push_back(argument.toStdString());
    // ParseResult holds a help flag, an optional set of options and an error text. The branches
    // below test them in that order.
    const server::ParseResult parsed = server::ParseServerOptions(list);
    QString got;
    if (parsed.help) {
        got = QStringLiteral("help");
    } else if (!parsed.options) {
        got = QStringLiteral("error: ") + QString::fromStdString(parsed.error);
    } else {
        const auto& o = *parsed.options;
        if (outcome.startsWith(QLatin1String("times"))) {
            QStringList times;
            for (const int second : o.settings.startTimes)
                times << QString::number(second);
            QStringList days;
            for (const auto& day : o.settings.daysOff)
                days << QString::fromStdString(day);
            // Shows "none" when no start was given, "+" for a relative start, and otherwise the
            // start's second of day.
            const QString first = !o.start ? QStringLiteral("none")
                : o.start->relative        ? QStringLiteral("+")
                                           : QString::number(o.start->secondOfDay);
            got = QStringLiteral("times %1 first %2 off %3")
                      .arg(times.join(QLatin1Char(',')), first, days.join(QLatin1Char(',')));
        } else if (outcome.startsWith(QLatin1String("start")))
            got = o.start->relative ? QStringLiteral("start +%1").arg(o.start->offset.count())
                                    : QStringLiteral("start %1").arg(o.start->secondOfDay);
        else if (outcome.startsWith(QLatin1String("pace")))
            got = QStringLiteral("pace %1 gap %2 open %3 lead %4")
                      .arg(o.timing.pace.count())
                      .arg(o.timing.gap.count())
                      .arg(o.timing.openBefore.count())
                      .arg(o.timing.lead.count());
        else
            got = QStringLiteral("%1:%2 admin %3 root %4 group %5 opponents %6")
                      .arg(QString::fromStdString(o.listen))
                      .arg(o.port)
                      .arg(o.adminPort)
                      .arg(QString::fromStdString(o.root), QString::fromStdString(o.group))
                      .arg(o.opponents.size());
    }
    // A prefix match lets a row name only the start of a longer text. For example, "error: --pace"
    // matches whatever the parser adds after it.
    QVERIFY2(got.startsWith(outcome), qPrintable(got));
}

// Every option that --help shows is one the parser takes: given alone it is
// a switch, the help, or asks for its value; never an unknown option.
void TestServer::helpListsWhatIsParsed()
{
    // Only the part before "Admin commands" is scanned, so admin command lines are never fed to
    // the option parser.
    const std::string usage = server::ServerUsage();
    std::istringstream lines(usage.substr(0, usage.find("Admin commands")));
    QStringList listed;
    for (std::string line; std::getline(lines, line);) {
        // Option lines begin with two spaces and "--"; any other line of the usage is prose and
        // skipped.
        if (line.rfind("  --", 0) != 0)
            continue;
        // The name runs from after the two spaces to the next space, so "  --port N  …" yields
        // "--port".
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        // Given alone, a switch parses fine, --help sets help, and an option needing a value
        // reports "needs a value". Only an option the parser does not know fails all three.
        const server::ParseResult parsed = server::ParseServerOptions({ name });
        QVERIFY2(parsed.help || parsed.options || parsed.error == name + " needs a value",
            (name + ": " + parsed.error).c_str());
        listed << QString::fromStdString(name);
    }
    // These names must appear among the scanned lines, so a change to the usage layout cannot make
    // the loop above check nothing.
    for (const char* name :
        { "--listen", "--group", "--lead", "--forwarded-for", "--registrations-per-hour", "--help" })
        QVERIFY2(listed.contains(QLatin1String(name)), name);
}

void TestServer::catalogue_data()
{
    // Each answer is a regular expression; catalogue() anchors it so it must match the whole body.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("answer"); // a regular expression for the whole body

    // Paths as the client appends them to the server root "/karuta/".
    QTest::newRow("rest flag, doubled slash") << "/rest.txt"
                                              << "0";
    QTest::newRow("weekdays") << "serial/demo/youbi.txt"
                              << "1234567";
    QTest::newRow("group session label") << "serial/demo/jikoku.txt"
                                         << "all";
    QTest::newRow("session label") << "jikoku.txt"
                                   << "all";
    QTest::newRow("schedule, none") << "yotei.txt"
                                    << "Not in service";
    QTest::newRow("schedule, leading slash") << "/yotei.txt"
                                             << "Not in service";
    QTest::newRow("session closed") << "start.dat"
                                    << "Off";
    QTest::newRow("no go yet") << "001.txt"
                               << "wait";
    QTest::newRow("card counter") << "nbr.txt"
                                  << "0";
    QTest::newRow("reading signal silent") << "busyvoice/count.dat"
                                           << "no";
    QTest::newRow("take counter") << "busy2/count.dat"
                                  << "0";
    // The participant count is followed by a date written as four, two and two digits separated by
    // dots.
    QTest::newRow("participants") << "rmt01/count.dat"
                                  << "0,[0-9]{4}\\.[0-9]{2}\\.[0-9]{2}";
    QTest::newRow("restart signal") << "/restart.dat"
                                    << "0";
    QTest::newRow("face set") << "/moji.txt"
                              << "0";
    QTest::newRow("venue") << "kaijou.txt"
                           << "net";
    QTest::newRow("special cards") << "yakuhuda.dat"
                                   << "1";
    QTest::newRow("shared image key") << "freeOne/gazou.dat"
                                      << "no";
    QTest::newRow("registration free") << "nicka/busyin.dat"
                                       << "0";
    QTest::newRow("no check asked") << "nicka/checkirai.dat"
                                    << "1";
    QTest::newRow("member counter") << "nicka/mbrnbr.dat"
                                    << "1";
    QTest::newRow("empty report") << "report.txt"
                                  << "";
    // A board list has the same shape that ListCards checks: a leading comma and 44 comma-ended
    // numbers.
    QTest::newRow("board list") << "saikoro.txt"
                                << ",([0-9]+,){44}";
    QTest::newRow("reading list") << "saikoro2.txt"
                                  << ",([0-9]+,){44}";
    // Encoded text is a run of four-symbol groups drawn from digits, A–F, g and h; Decoded turns
    // it back into text.
    QTest::newRow("notice, encoded") << "serial/demo/naiyou.txt"
                                     << "([0-9A-Fgh]{4})+";
    QTest::newRow("explanation") << "/1.txt"
                                 << "([0-9A-Fgh]{4})+";
    // Only the configured group "demo" is served; another group's folder answers 404 with the body
    // "Not Found\n".
    QTest::newRow("other group") << "serial/other/youbi.txt"
                                 << "Not Found\n";
}

void TestServer::catalogue()
{
    QFETCH(QString, path);
    QFETCH(QString, answer);
    // A new server per row means every answer here is the state of a fresh server with no session
    // and no members.
    RunningServer server(QuickServerOptions(database()));
    QVERIFY2(server.ok(), server.error().c_str());

    const HttpAnswer got = HttpGet(server.Url(path.toStdString()));
    const QRegularExpression expected(QRegularExpression::anchoredPattern(answer));
    QVERIFY2(expected.match(QString::fromStdString(got.body)).hasMatch(), got.body.c_str());
    // The status is tied to the body: 404 exactly for the "Not Found" row, 200 for all others.
    QCOMPARE(got.status, answer.startsWith(QLatin1String("Not Found")) ? 404L : 200L);
}

void TestServer::timeServiceAtHostRoot()
{
    RunningServer server(QuickServerOptions(database()));
    QVERIFY(server.ok());
    const HttpAnswer answer = HttpGet(server.HostUrl("/cgi-bin/json"));
    QCOMPARE(answer.status, 200L);
    // The client's own reading of the answer gives today's date in Japan.
    const QString today = QDateTime::currentDateTimeUtc()
                              .toTimeZone(QTimeZone("Asia/Tokyo"))
                              .date()
                              .toString(QStringLiteral("yyyy/MM/dd"));
    // DateFromTimeServiceAnswer is how the client reads the body, so the server's answer is
    // checked as the client would use it.
    const QString read = DateFromTimeServiceAnswer(QString::fromStdString(answer.body));
    // Around midnight in Japan the date may move on between the two.
    QVERIFY2(read == today
            || read
                == QDateTime::currentDateTimeUtc()
                       .addSecs(9 * 3600 - 5)
                       .date()
                       .toString(QStringLiteral("yyyy/MM/dd")),
        answer.body.c_str());
    // Only at the host's root, not below the group's folder.
    QCOMPARE(HttpGet(server.Url("cgi-bin/json")).status, 404L);
}

void TestServer::assetsServed()
{
    QVERIFY(QDir().mkpath(dir_->filePath(QStringLiteral("assets/freeOne"))));
    // The picture's length of 10 is given explicitly, so the content is the literal's bytes up to
    // that count, non-ASCII ones included.
    const std::map<std::string, std::string> files { { "rcod.mp3", "card one" },
        { "rcod7.mp3", "card seven" }, { "fldemo.jpg", std::string("\xFF\xD8 picture", 10) } };
    for (const auto& [name, content] : files) {
        std::ofstream out(
            dir_->filePath(QStringLiteral("assets/freeOne/")).toStdString() + name, std::ios::binary);
        out << content;
    }
    auto options = QuickServerOptions(database());
    options.assetsDir = dir_->filePath(QStringLiteral("assets")).toStdString();
    RunningServer server(options);
    QVERIFY(server.ok());
    for (const auto& [name, content] : files) {
        const HttpAnswer answer = HttpGet(server.Url("freeOne/" + name));
        QCOMPARE(answer.status, 200L);
        QCOMPARE(answer.body, content);
    }
    // The shared picture's URL carries a counter as its query.
    QCOMPARE(HttpGet(server.Url("freeOne/fldemo.jpg?%2020241351")).body, files.at("fldemo.jpg"));
    // Only files that exist under the assets folder are served: neither of these was written.
    QCOMPARE(HttpGet(server.Url("freeOne/rcod8.mp3")).status, 404L);
    QCOMPARE(HttpGet(server.Url("freeOne/flother.jpg")).status, 404L);
}

void TestServer::assetsServedInParts_data()
{
    // Every row requests the same ten-byte file; the status, body and Content-Range columns give
    // the expected answer.
    QTest::addColumn<QString>("range"); // the Range header's value
    QTest::addColumn<long>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("contentRange"); // "" for none

    // rcod7.mp3 holds the ten bytes "card seven".
    QTest::newRow("first bytes") << "bytes=0-3" << 206L << "card"
                                 << "bytes 0-3/10";
    QTest::newRow("from a byte on") << "bytes=5-" << 206L << "seven"
                                    << "bytes 5-9/10";
    // A suffix range counts from the end: -5 of ten bytes is bytes 5 to 9.
    QTest::newRow("last bytes") << "bytes=-5" << 206L << "seven"
                                << "bytes 5-9/10";
    // An end past the file is cut to the last byte, 9, so 5-100 serves the same five bytes as 5-.
    QTest::newRow("beyond the end cut") << "bytes=5-100" << 206L << "seven"
                                        << "bytes 5-9/10";
    QTest::newRow("more than all of it") << "bytes=-50" << 206L << "card seven"
                                         << "bytes 0-9/10";
    QTest::newRow("starting at the end") << "bytes=10-" << 416L << ""
                                         << "bytes */10";
    QTest::newRow("no bytes from the end") << "bytes=-0" << 416L << ""
                                           << "bytes */10";
    // What is not one plain range gets the whole file.
    QTest::newRow("backwards") << "bytes=3-1" << 200L << "card seven"
                               << "";
    QTest::newRow("two ranges") << "bytes=0-1,4-5" << 200L << "card seven"
                                << "";
    QTest::newRow("other unit") << "lines=0-1" << 200L << "card seven"
                                << "";
    QTest::newRow("not numbers") << "bytes=a-b" << 200L << "card seven"
                                 << "";
}

// A recording is served as a web server serves a file: a media player
// that seeks asks for the part from there on, and a whole file sent in
// its place would break its stream.
void TestServer::assetsServedInParts()
{
    QFETCH(QString, range);
    QFETCH(long, status);
    QFETCH(QString, body);
    QFETCH(QString, contentRange);
    QVERIFY(QDir().mkpath(dir_->filePath(QStringLiteral("assets/freeOne"))));
    {
        std::ofstream out(
            dir_->filePath(QStringLiteral("assets/freeOne/rcod7.mp3")).toStdString(), std::ios::binary);
        out << "card seven";
    }
    auto options = QuickServerOptions(database());
    options.assetsDir = dir_->filePath(QStringLiteral("assets")).toStdString();
    RunningServer server(options);
    QVERIFY(server.ok());
    const HttpAnswer answer = HttpRequest(
        "GET", server.Url("freeOne/rcod7.mp3"), {}, "127.0.0.1", "Range: " + range.toStdString());
    QCOMPARE(answer.status, status);
    QCOMPARE(QString::fromStdString(answer.body), body);
    const QString headers = QString::fromStdString(answer.headers).toLower();
    // The recording always advertises byte ranges, whether or not this request asked for a part.
    QVERIFY2(headers.contains(QLatin1String("accept-ranges: bytes")), qPrintable(headers));
    if (contentRange.isEmpty())
        QVERIFY2(!headers.contains(QLatin1String("content-range")), qPrintable(headers));
    else
        QVERIFY2(headers.contains(QStringLiteral("content-range: ") + contentRange), qPrintable(headers));
    // The polled files are no files in parts: always whole.
    const HttpAnswer counter
        = HttpRequest("GET", server.Url("nbr.txt"), {}, "127.0.0.1", "Range: " + range.toStdString());
    QCOMPARE(counter.status, 200L);
    QCOMPARE(counter.body, std::string("0"));
    QVERIFY(QString::fromStdString(counter.headers).toLower().indexOf(QLatin1String("accept-ranges")) < 0);
}

void TestServer::cardListsFreshPerSession()
{
    auto options = QuickServerOptions(database());
    // Opening 30 s before start with the start 20 s away means each session opens on the first
    // clock step.
    options.timing.openBefore = std::chrono::seconds(30);
    // A fixed seed makes the shuffles repeatable between runs; the sets below still require the
    // three sessions to differ from each other.
    options.seed = 5;
    // The stepped clock moves only when the test advances it, so session timing here does not
    // depend on wall time.
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    RunningServer server(options, &clock);
    QVERIFY(server.ok());

    std::set<std::string> boards;
    std::set<std::string> orders;
    for (int session = 0; session < 3; ++session) {
        QCOMPARE(server.Admin("/start?in=20").status, 200L);
        server.Advance(std::chrono::milliseconds(1)); // opens at once: 20 s < 30 s
        QCOMPARE(server.Text("start.dat"), std::string("Onn"));
        const std::string board = server.Text("saikoro.txt");
        const std::string order = server.Text("saikoro2.txt");
        QVERIFY2(IsPermutation(ListCards(board)), board.c_str());
        QVERIFY2(IsPermutation(ListCards(order)), order.c_str());
        boards.insert(board);
        orders.insert(order);
        // Stop closes the session, so the next round's start begins a new one with new lists.
        QCOMPARE(server.Admin("/stop").status, 200L);
        QCOMPARE(server.Text("start.dat"), std::string("Off"));
    }
    // A fresh random board and reading order for every session.
    QCOMPARE(boards.size(), size_t(3));
    QCOMPARE(orders.size(), size_t(3));
}

void TestServer::explanationsServeTheCards()
{
    RunningServer server(QuickServerOptions(database()));
    QVERIFY(server.ok());
    std::string error;
    // The cards come from the shipped content directory, the same file the server serves them
    // from.
    const auto cards = server::LoadCards(server::GroupServer::DefaultContentDir() + "/cards.txt", error);
    QVERIFY2(cards, error.c_str());
    std::set<QChar> letters;
    for (const auto& card : *cards) {
        // Card numbers are written without leading zeros, so card 7 is fetched as "/7.txt".
        const QString text = Decoded(server.Text("/" + std::to_string(card.number) + ".txt"));
        QCOMPARE(text, QString::fromStdString(server::ExplanationText(card)));
        QVERIFY(text.startsWith(QString::fromStdString(card.proverb)));
        letters.insert(QString::fromStdString(card.reading).front());
    }
    // Collecting the first letter of each reading in a set shows all 44 readings start
    // differently.
    QCOMPARE(letters.size(), size_t(44));
    // Numbers outside 1 to 44 and the zero-padded "07" are not card pages.
    QCOMPARE(HttpGet(server.Url("/45.txt")).status, 404L);
    QCOMPARE(HttpGet(server.Url("/0.txt")).status, 404L);
    QCOMPARE(HttpGet(server.Url("/07.txt")).status, 404L);
}

void TestServer::cardFileChecked_data()
{
    // A change is a short command: "drop N" removes card N's line; "kana N X" puts X at the start
    // of its third field. "cut N" removes its last field, and "number N M" gives card N the number
    // M.
    QTest::addColumn<QString>("change"); // what is done to the real file
    QTest::addColumn<QString>("error");

    QTest::newRow("as shipped") << ""
                                << "";
    QTest::newRow("a card missing") << "drop 44"
                                    << "43 cards";
    QTest::newRow("same first kana") << "kana 2 い"
                                     << "already starts";
    QTest::newRow("three fields") << "cut 5"
                                  << "4 tab-separated";
    QTest::newRow("number twice") << "number 3 2"
                                  << "appears twice";
}

void TestServer::cardFileChecked()
{
    QFETCH(QString, change);
    QFETCH(QString, error);
    std::ifstream in(server::GroupServer::DefaultContentDir() + "/cards.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const QStringList words = change.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Returns a reference, so the branches below edit the stored line in place. Matching the
    // number plus a tab keeps "4" from matching the line of card 44.
    auto lineOf = [&lines](const QString& number) -> std::string& {
        return *std::find_if(lines.begin(), lines.end(),
            [&number](const std::string& line) { return line.rfind(number.toStdString() + "\t", 0) == 0; });
    };
    if (!words.isEmpty() && words[0] == QLatin1String("drop"))
        lines.erase(std::find(lines.begin(), lines.end(), lineOf(words[1])));
    else if (!words.isEmpty() && words[0] == QLatin1String("kana")) {
        QStringList fields = QString::fromStdString(lineOf(words[1])).split(QLatin1Char('\t'));
        // The new character replaces only the first character of the third field, keeping the
        // rest.
        fields[2] = words[2] + fields[2].mid(1);
        lineOf(words[1]) = fields.join(QLatin1Char('\t')).toStdString();
    } else if (!words.isEmpty() && words[0] == QLatin1String("cut")) {
        std::string& line = lineOf(words[1]);
        // Cutting the text after the last tab leaves one field fewer, which the loader reports as
        // a count of tab-separated fields.
        line = line.substr(0, line.rfind('\t'));
    } else if (!words.isEmpty() && words[0] == QLatin1String("number")) {
        std::string& line = lineOf(words[1]);
        // Swapping the leading number of card 3 for 2 makes 2 appear twice while 3 goes missing.
        line = words[2].toStdString() + line.substr(line.find('\t'));
    }
    // The changed file goes into the temporary directory, so the shipped cards file is only read.
    const std::string path = dir_->filePath(QStringLiteral("cards.txt")).toStdString();
    std::ofstream out(path);
    for (const auto& line : lines)
        out << line << "\n";
    // Closing flushes the stream before LoadCards opens the same path.
    out.close();

    std::string message;
    const auto cards = server::LoadCards(path, message);
    // A list of cards comes back exactly when no error is expected. For the shipped file the
    // expected error is empty, and contains() on an empty string always holds.
    QCOMPARE(cards.has_value(), error.isEmpty());
    QVERIFY2(QString::fromStdString(message).contains(error), message.c_str());
}

void TestServer::registration()
{
    RunningServer server(QuickServerOptions(database()));
    QVERIFY(server.ok());

    // RegisterOver runs the whole registration exchange from one source and reports whether the
    // check ran, whether the name was taken, and the number given.
    const RegistrationOutcome first = RegisterOver(server, QStringLiteral("A1"));
    QVERIFY(first.checked);
    QVERIFY(!first.taken);
    // Member numbers are five digits and given in order of registration, starting at 00001.
    QCOMPARE(first.memberNumber, std::string("00001"));
    const RegistrationOutcome second = RegisterOver(server, QStringLiteral("はなこ"));
    QVERIFY(!second.taken);
    QCOMPARE(second.memberNumber, std::string("00002"));
    // Positions and mark are cleared by the client; the next one starts clean.
    QCOMPARE(server.Text("nicka/busyin.dat", "127.0.0.3"), std::string("0"));
    QCOMPARE(server.State()[QStringLiteral("members")].toInt(), 2);
}

void TestServer::busyMarkIsSeenByOthersOnly()
{
    RunningServer server(QuickServerOptions(database()));
    QVERIFY(server.ok());
    // Taking the mark is a request to the script path; the answer body is not used, only the state
    // it changes.
    server.Text("nicka/busyin.php", "127.0.0.2");
    // The holder of the mark reads it as clear and anyone else reads it as set. Only other clients
    // are told to wait.
    QCOMPARE(server.Text("nicka/busyin.dat", "127.0.0.2"), std::string("0"));
    QCOMPARE(server.Text("nicka/busyin.dat", "127.0.0.3"), std::string("1"));
    const RegistrationOutcome blocked = RegisterOver(server, QStringLiteral("たろう"), "127.0.0.3");
    QVERIFY(blocked.busy);
    // Clearing by the holder releases it for the others.
    server.Text("nicka/busyinclr.php", "127.0.0.2");
    QCOMPARE(server.Text("nicka/busyin.dat", "127.0.0.3"), std::string("0"));
}

void TestServer::concurrentRegistrationsKeepTheirPositions()
{
    RunningServer server(QuickServerOptions(database()));
    QVERIFY(server.ok());
    // Both clients passed the busy check before either took the mark: their
    // position requests interleave.
    const QString names[] = { QStringLiteral("さくら"), QStringLiteral("もみじ") };
    const std::string sources[] = { "127.0.0.2", "127.0.0.3" };
    std::string codes[2];
    for (int c = 0; c < 2; ++c)
        codes[c] = EncodeServerText(names[c]).toStdString();
    // For each position, the two clients send their symbol for that position at the same moment,
    // one from a thread and one from the test. Each symbol code goes into the path as "nick"
    // followed by the code.
    for (size_t p = 0; p < codes[0].size(); ++p) {
        std::thread other([&] {
            server.Text("nicka/nick" + std::to_string(p + 1) + "/nick" + SymbolCode(codes[1][p]) + ".php",
                sources[1]);
        });
        server.Text(
            "nicka/nick" + std::to_string(p + 1) + "/nick" + SymbolCode(codes[0][p]) + ".php", sources[0]);
        // Joining before the next position keeps the two clients in step, one position at a time.
        other.join();
    }
    // Both checks run at once as well, so the server must keep each source's positions apart while
    // handling them together.
    std::thread otherCheck([&] { server.Text("nicka/checkirai.php", sources[1]); });
    server.Text("nicka/checkirai.php", sources[0]);
    otherCheck.join();
    server.SettleStore();

    std::set<int> numbers;
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(server.Text("nicka/checkirai.dat", sources[c]), std::string("0"));
        QCOMPARE(server.Text("nicka/mbr.dat", sources[c]), std::string("0"));
        // Each source's mbrnbr.dat, less one, is that client's own member number. Two distinct
        // values of 1 and 2 mean both got numbers and neither overwrote the other.
        numbers.insert(std::stoi(server.Text("nicka/mbrnbr.dat", sources[c])) - 1);
    }
    QCOMPARE(numbers, (std::set<int> { 1, 2 }));
    // Each name went in whole: both are taken now, from any client.
    for (const QString& name : names)
        QVERIFY(RegisterOver(server, name, "127.0.0.4").taken);
    QCOMPARE(server.State()[QStringLiteral("members")].toInt(), 2);
}

void TestServer::playersBehindALocalProxy()
{
    auto options = QuickServerOptions(database());
    // With forwarding on, the player is taken from the X-Forwarded-For header rather than from the
    // connection. The lambda puts the player as its last entry, after a proxy entry.
    options.forwardedFor = true;
    RunningServer server(options);
    QVERIFY(server.ok());
    // Every request here comes from the same local connection address; only the header tells the
    // two players apart.
    auto get = [&server](const std::string& path, const std::string& player) {
        return HttpRequest("GET", server.Url(path), {}, "127.0.0.1", "X-Forwarded-For: 10.1.1.1, " + player)
            .body;
    };
    // Every request comes from the proxy; the players are the forwarded
    // addresses.
    get("nicka/busyin.php", "203.0.113.7");
    // The mark set by the first player reads clear for that player and set for the second, so the
    // mark follows the forwarded address.
    QCOMPARE(get("nicka/busyin.dat", "203.0.113.7"), std::string("0"));
    QCOMPARE(get("nicka/busyin.dat", "198.51.100.2"), std::string("1"));
    get("nicka/nick1/nick17.php", "203.0.113.7");
    get("nicka/nick1/nick17.php", "198.51.100.2");
    get("nicka/nick2/nick17.php", "203.0.113.7");
    get("nicka/nick3/nick04.php", "203.0.113.7");
    get("nicka/nick4/nick01.php", "203.0.113.7"); // "gg41": A
    get("nicka/checkirai.php", "203.0.113.7");
    QCOMPARE(get("nicka/mbr.dat", "203.0.113.7"), std::string("0"));
    // The second player, which sent a position while the mark was held, reads a different check
    // flag from the first player, whose own check ran.
    QCOMPARE(get("nicka/checkirai.dat", "198.51.100.2"), std::string("1"));
    get("nicka/busyinclr.php", "203.0.113.7");
    // The player that was told to wait has its turn now; another address
    // waits behind it until it has used it.
    QCOMPARE(server.Text("nicka/busyin.dat", "127.0.0.2"), std::string("1"));
    QCOMPARE(get("nicka/busyin.dat", "198.51.100.2"), std::string("0"));
    get("nicka/busyin.php", "198.51.100.2");
    get("nicka/busyinclr.php", "198.51.100.2");
    // The name sent by the first player through the proxy is taken for a direct client as well.
    QVERIFY(RegisterOver(server, QStringLiteral("A"), "127.0.0.2").taken);
}

void TestServer::refusedNicknames_data()
{
    // Each character is one position's symbol; position p+1 gets the character at index p, and a
    // "." sends nothing there, leaving a hole.
    QTest::addColumn<QString>("positions"); // symbols by position, "." for an empty one

    QTest::newRow("taken") << EncodeServerText(QStringLiteral("うめ"));
    QTest::newRow("empty") << QString();
    QTest::newRow("not the canonical form") << QStringLiteral("0041");
    QTest::newRow("not whole characters") << QStringLiteral("gg41gg");
    QTest::newRow("gap between positions") << QStringLiteral("gg41.gg42");
    QTest::newRow("only a blank") << QStringLiteral("gg20");
    QTest::newRow("a control character") << QStringLiteral("gg41hhh7");
}

void TestServer::refusedNicknames()
{
    QFETCH(QString, positions);
    RunningServer server(QuickServerOptions(database()));
    QVERIFY(server.ok());
    // Registering the name first makes the "taken" row a collision; the other rows fail on their
    // own form.
    QVERIFY(!RegisterOver(server, QStringLiteral("うめ")).taken);

    const std::string source = "127.0.0.5";
    // Positions are sent in order from one source, skipping the holes marked with dots.
    for (int p = 0; p < positions.size(); ++p) {
        if (positions[p] != QLatin1Char('.'))
            server.Text(
                "nicka/nick" + std::to_string(p + 1) + "/nick" + SymbolCode(positions[p].toLatin1()) + ".php",
                source);
    }
    server.Text("nicka/checkirai.php", source);
    server.SettleStore();
    // The check has finished, the refusal flag mbr.dat reads 1, and the member count is still the
    // one from before.
    QCOMPARE(server.Text("nicka/checkirai.dat", source), std::string("0"));
    QCOMPARE(server.Text("nicka/mbr.dat", source), std::string("1"));
    QCOMPARE(server.State()[QStringLiteral("members")].toInt(), 1);
}

void TestServer::restartKeepsRegistrations()
{
    const auto options = QuickServerOptions(database());
    {
        RunningServer server(options);
        QVERIFY(server.ok());
        QCOMPARE(RegisterOver(server, QStringLiteral("ひばり")).memberNumber, std::string("00001"));
    }
    RunningServer again(options);
    QVERIFY(again.ok());
    // The name given before the restart is still taken, and numbering carries on at 00002.
    QVERIFY(RegisterOver(again, QStringLiteral("ひばり")).taken);
    QCOMPARE(RegisterOver(again, QStringLiteral("つばめ")).memberNumber, std::string("00002"));
    QCOMPARE(again.State()[QStringLiteral("members")].toInt(), 2);
}

void TestServer::adminCommands()
{
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    RunningServer server(QuickServerOptions(database()), &clock);
    QVERIFY(server.ok());

    QCOMPARE(server.Admin("/rest?on=1").status, 200L);
    QCOMPARE(server.Text("/rest.txt"), std::string("1"));
    QCOMPARE(server.Admin("/rest?on=0").status, 200L);
    QCOMPARE(server.Text("/rest.txt"), std::string("0"));

    // The line break in the posted notice is served as a carriage return plus line feed.
    QCOMPARE(server.Admin("/notice", "今夜は休みです。\n来週またどうぞ。").status, 200L);
    QCOMPARE(Decoded(server.Text("serial/demo/naiyou.txt")),
        QStringLiteral("今夜は休みです。\r\n来週またどうぞ。"));

    const std::string picture("\xFF\xD8\xFF\xE0 not really a picture", 26);
    QCOMPARE(server.Admin("/image?key=sakura1", picture).status, 200L);
    QCOMPARE(server.Text("freeOne/gazou.dat"), std::string("sakura1"));
    // The client adds a counter as the query.
    const HttpAnswer served = HttpGet(server.Url("freeOne/flsakura1.jpg?%2020241351"));
    QCOMPARE(served.status, 200L);
    QCOMPARE(served.body, picture);
    // A key with dots and a slash is refused with 400, and the key set before it stays in effect.
    QCOMPARE(server.Admin("/image?key=../x").status, 400L);
    QCOMPARE(server.Text("freeOne/gazou.dat"), std::string("sakura1"));

    QCOMPARE(server.Admin("/restart").status, 200L);
    QCOMPARE(server.Text("/restart.dat"), std::string("1"));
    // The restart flag stays set for the whole restartPulse of the default options; one
    // millisecond short it is still 1. The next millisecond clears it.
    server.Advance(server::ServerOptions {}.timing.restartPulse - std::chrono::milliseconds(1));
    QCOMPARE(server.Text("/restart.dat"), std::string("1"));
    server.Advance(std::chrono::milliseconds(1));
    QCOMPARE(server.Text("/restart.dat"), std::string("0"));

    // Times are checked as in --start: hour 25 is refused, and the last second of the day is
    // accepted and shown in the schedule.
    QCOMPARE(server.Admin("/start-at?time=25:00").status, 400L);
    QCOMPARE(server.Admin("/start-at?time=23:59:59").status, 200L);
    QCOMPARE(server.Text("yotei.txt"), std::string("23:59:59"));
    QCOMPARE(server.Admin("/stop").status, 200L);
    QCOMPARE(server.Text("001.txt"), std::string("nogo"));
    // A second stop, with nothing running, answers 409. After the first stop the go file reads
    // "nogo" where a fresh server shows "wait".
    QCOMPARE(server.Admin("/stop").status, 409L);
}

void TestServer::adminRefusedOnPlayersPort_data()
{
    QTest::addColumn<QString>("target");

    // Every admin command is tried both at the host root and under the players' root "/karuta".
    for (const char* command : { "/start?in=1", "/stop", "/restart", "/image?key=siroji", "/rest?on=1",
             "/notice?text=x", "/state" }) {
        QTest::newRow(command) << QString::fromLatin1(command);
        QTest::newRow((std::string("below root ") + command).c_str())
            << QStringLiteral("/karuta") + QLatin1String(command);
    }
}

void TestServer::adminRefusedOnPlayersPort()
{
    QFETCH(QString, target);
    RunningServer server(QuickServerOptions(database()));
    QVERIFY(server.ok());
    for (const char* method : { "GET", "POST" }) {
        // The request goes to the players' port; each method must get 404 or 405.
        const HttpAnswer answer = HttpRequest(method, server.HostUrl(target.toStdString()), "x");
        QVERIFY2(answer.status == 404 || answer.status == 405, answer.body.c_str());
    }
    // The served files still show a fresh server, so none of the commands had any effect through
    // this port.
    QCOMPARE(server.Text("yotei.txt"), std::string("Not in service"));
    QCOMPARE(server.Text("/rest.txt"), std::string("0"));
    QCOMPARE(server.Text("freeOne/gazou.dat"), std::string("no"));
    QCOMPARE(server.Text("/restart.dat"), std::string("0"));
}

void TestServer::holdsFiveHundredConnections()
{
    // 500 clients and their 500 connections in this one process.
    rlimit files {};
    // 500 client sockets and 500 server sockets share this process, so the descriptor limit is
    // checked first.
    QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 1200)
        QSKIP("fewer than 1200 descriptors allowed");
    // Raises the soft limit to at most 4096 and no higher than the hard limit, and never lowers
    // it.
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    QVERIFY(setrlimit(RLIMIT_NOFILE, &files) == 0);

    auto options = QuickServerOptions(database());
    // A ten-minute pace keeps the card counter at 1 for both rounds of polling.
    options.timing.pace = std::chrono::minutes(10);
    options.timing.openBefore = std::chrono::milliseconds(0);
    options.timing.leadIn = std::chrono::milliseconds(0);
    // All 500 come from 127.0.0.1 here.
    options.maxPerAddress = 0;
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    RunningServer server(options, &clock);
    QVERIFY(server.ok());
    QCOMPARE(server.Admin("/start?in=0").status, 200L);
    // The server signals reading first and raises the counter after the lead, so one lead's
    // advance makes the counter read 1.
    server.Advance(options.timing.lead); // the reading signal first, the counter after the lead
    QCOMPARE(server.Text("nbr.txt"), std::string("1"));

    // All of them connect at once and poll twice over the same connection.
    constexpr int kClients = 500;
    CURLM* multi = curl_multi_init();
    // Zero lifts libcurl's cap on total connections, so all 500 transfers can be open together.
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L);
    std::vector<CURL*> clients(kClients);
    std::vector<std::string> bodies(kClients);
    const std::string url = server.Url("nbr.txt");
    // The unary plus turns the captureless lambda into a plain function pointer, the form
    // libcurl's C callback needs.
    auto collect = +[](char* data, size_t size, size_t count, void* target) {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    };
    for (int i = 0; i < kClients; ++i) {
        clients[i] = curl_easy_init();
        curl_easy_setopt(clients[i], CURLOPT_URL, url.c_str());
        curl_easy_setopt(clients[i], CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(clients[i], CURLOPT_WRITEDATA, &bodies[i]);
        // A 20-second timeout per transfer keeps a stuck server from hanging the test.
        curl_easy_setopt(clients[i], CURLOPT_TIMEOUT, 20L);
    }
    long connects = 0;
    // The same easy handles run twice; libcurl keeps their connections in the multi handle's pool
    // between rounds.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kClients; ++i) {
            bodies[i].clear();
            curl_multi_add_handle(multi, clients[i]);
        }
        int running = 0;
        // Drives all transfers until none is running, waiting up to 100 ms for activity between
        // steps.
        do {
            curl_multi_perform(multi, &running);
            if (running)
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        } while (running);
        int ok = 0;
        for (int i = 0; i < kClients; ++i) {
            long status = 0;
            long newConnections = 0;
            curl_easy_getinfo(clients[i], CURLINFO_RESPONSE_CODE, &status);
            // NUM_CONNECTS counts the new connections each transfer opened, so the total across
            // both rounds is 500 only if round two opened none.
            curl_easy_getinfo(clients[i], CURLINFO_NUM_CONNECTS, &newConnections);
            connects += newConnections;
            ok += status == 200 && bodies[i] == "1";
            // Removing each handle after reading it lets the second round add it again.
            curl_multi_remove_handle(multi, clients[i]);
        }
        QCOMPARE(ok, kClients);
    }
    // One connection each, kept alive for the second poll.
    QCOMPARE(connects, static_cast<long>(kClients));
    for (CURL* client : clients)
        curl_easy_cleanup(client);
    curl_multi_cleanup(multi);
}

void TestServer::badRequestsChangeNothing_data()
{
    QTest::addColumn<QString>("method");
    // The target is sent as written, so dot segments and doubled slashes reach the server
    // unchanged.
    QTest::addColumn<QString>("target"); // below the host, sent as written
    QTest::addColumn<int>("status");

    const QString root = QStringLiteral("/karuta/");
    QTest::newRow("unknown file") << "GET" << root + "secret.txt" << 404;
    QTest::newRow("outside the root") << "GET"
                                      << "/nbr.txt" << 404;
    QTest::newRow("dot segments") << "GET" << root + "../etc/passwd" << 404;
    // The position must be a number from 1 to 40 without a leading zero; 41, 0 and "01" are
    // refused with 400.
    QTest::newRow("position 41") << "GET" << root + "nicka/nick41/nick01.php" << 400;
    QTest::newRow("position 0") << "GET" << root + "nicka/nick0/nick01.php" << 400;
    QTest::newRow("position with zero") << "GET" << root + "nicka/nick01/nick01.php" << 400;
    // Symbol codes are exactly two digits, and 19 is outside the accepted codes.
    QTest::newRow("code 19") << "GET" << root + "nicka/nick1/nick19.php" << 400;
    QTest::newRow("code of one digit") << "GET" << root + "nicka/nick1/nick1.php" << 400;
    QTest::newRow("code not a number") << "GET" << root + "nicka/nick1/nickgg.php" << 400;
    QTest::newRow("nickname path without script") << "GET" << root + "nicka/nick1/x" << 404;
    // The digit place runs from 1 to 5 and the digit is a single numeral.
    QTest::newRow("digit place 6") << "GET" << root + "nicka/mbrnbr6set1.php" << 400;
    QTest::newRow("digit place 0") << "GET" << root + "nicka/mbrnbr0set1.php" << 400;
    QTest::newRow("digit a letter") << "GET" << root + "nicka/mbrnbr1setA.php" << 400;
    QTest::newRow("two digits") << "GET" << root + "nicka/mbrnbr1set12.php" << 400;
    QTest::newRow("card 45") << "GET" << root + "/45.txt" << 404;
    QTest::newRow("recording 45") << "GET" << root + "freeOne/rcod45.mp3" << 404;
    QTest::newRow("recording 1 by number") << "GET" << root + "freeOne/rcod1.mp3" << 404;
    QTest::newRow("picture key with dots") << "GET" << root + "freeOne/fl..%2Fx.jpg" << 404;
    // A 300-character path or a 100-character query is refused with 400 before it is looked up.
    QTest::newRow("oversized path") << "GET" << root + QString(300, QLatin1Char('a')) << 400;
    QTest::newRow("oversized query") << "GET" << root + "nbr.txt?" + QString(100, QLatin1Char('q')) << 400;
    QTest::newRow("claim by POST") << "POST" << root + "busy2/count.php" << 405;
    QTest::newRow("position by DELETE") << "DELETE" << root + "nicka/nick1/nick01.php" << 405;
}

void TestServer::badRequestsChangeNothing()
{
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(int, status);
    auto options = QuickServerOptions(database());
    // Opening 60 s before a start 30 s away puts a session open at once, so the session files are
    // live while the bad requests arrive.
    options.timing.openBefore = std::chrono::seconds(60);
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    RunningServer server(options, &clock);
    QVERIFY(server.ok());
    QCOMPARE(server.Admin("/start?in=30").status, 200L);
    server.Advance(std::chrono::milliseconds(1));
    QCOMPARE(server.Text("start.dat"), std::string("Onn"));

    const char* watched[]
        = { "nicka/busyin.dat", "nicka/checkirai.dat", "nicka/mbr.dat", "nicka/mbrnbr.dat", "nbr.txt",
              "busy2/count.dat", "rmt01/count.dat", "saikoro.txt", "saikoro2.txt", "001.txt", "yotei.txt" };
    // A snapshot reads each watched file as two sources see it, plus the admin state, so a change
    // for either source shows up.
    auto snapshot = [&] {
        std::vector<std::string> answers;
        for (const char* path : watched)
            answers.push_back(server.Text(path, "127.0.0.1") + "|" + server.Text(path, "127.0.0.2"));
        answers.push_back(server.AdminGet("/state").body);
        return answers;
    };
    const auto before = snapshot();
    // Each bad request is sent from both sources and must get the same status from each.
    for (const std::string source : { "127.0.0.1", "127.0.0.2" }) {
        const HttpAnswer answer
            = HttpRequest(method.toStdString(), server.HostUrl(target.toStdString()), {}, source);
        QCOMPARE(answer.status, static_cast<long>(status));
    }
    QCOMPARE(snapshot(), before);
}

void TestServer::fullActivityTableSweepsOnceASecond()
{
    // A full table of addresses that all asked at once: a new address is
    // refused while they are recent; once they are old, one sweep a second
    // at most makes room, so a stream of new addresses does not scan the
    // table on every request.
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    server::ClientActivity activity(clock);
    for (size_t i = 0; i < server::ClientActivity::kMaxClients; ++i)
        activity.Note("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    QCOMPARE(activity.Size(), server::ClientActivity::kMaxClients);

    // Just before they age out: swept, nothing to drop, refused.
    clock.Advance(server::ClientActivity::kRecent - std::chrono::milliseconds(200));
    activity.Note("127.0.0.2");
    QCOMPARE(activity.Size(), server::ClientActivity::kMaxClients);
    // They are old now, but the last sweep was under a second ago: still
    // refused, without a scan.
    clock.Advance(std::chrono::milliseconds(500));
    activity.Note("127.0.0.3");
    QCOMPARE(activity.Size(), server::ClientActivity::kMaxClients);
    QVERIFY(activity.Recent(std::chrono::hours(1)).size() == server::ClientActivity::kMaxClients);
    // A second after that sweep: the old ones go and the new one is held.
    clock.Advance(std::chrono::milliseconds(600));
    activity.Note("127.0.0.4");
    const auto recent = activity.Recent();
    QCOMPARE(recent.size(), size_t(1));
    QCOMPARE(recent[0].first, std::string("127.0.0.4"));
}

// Runs the tests without a GUI application. The moc include provides the Q_OBJECT code for a class
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestServer)
#include "test_server.moc"
