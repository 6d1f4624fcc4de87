// The group server over days: the repeating schedule runs match after match
// on a stepped clock with no admin command, across restarts; every match is
// kept in the history (test_server_killed: also when the program is killed
// in the middle of the next); an old member file is migrated; the settings
// change at once and outlive a restart; the players' standings page shows
// names and counts only. The time zone is Japan's (no DST), set by the test.

#include "server/base/Schedule.h"
#include "server/store/Schema.h"
#include "support/GroupServerFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;

namespace {

// Reads "YYYY-MM-DD HH:MM:SS" as a wall time in the zone set by initTestCase and gives that
// instant, so "2026-12-13 12:00:00" is 03:00 UTC that day under JST-9. Fields the text lacks stay
// zero, because tm starts value-initialised.
std::chrono::system_clock::time_point Local(const char* text)
{
    std::tm tm {};
    // The year and month come as people write them; they are shifted into tm's counting below.
    std::sscanf(
        text, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    // tm counts years from 1900 and months from 0, so 2026-12 becomes tm_year 126 and tm_mon 11.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // -1 leaves daylight saving to mktime; under JST-9 there is none, so each wall time names
    // exactly one instant.
    tm.tm_isdst = -1;
    // mktime reads tm as local time, which is why initTestCase must have set TZ before any test
    // calls this.
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Sends a member number one digit per request, for the client at source. Request k goes to
// "nicka/mbrnbrKsetD.php", with D the k-th character of number, so "00001" sends four zeros and
// then a 1. number needs at least five characters.
void SendMemberNumber(const RunningServer& server, const std::string& number, const std::string& source)
{
    // The digit is appended as a single char, not as a number, so '0' stays "0".
    for (int k = 1; k <= 5; ++k)
        server.Text("nicka/mbrnbr" + std::to_string(k) + "set" + number[k - 1] + ".php", source);
}

// Splits the comma-separated reading list and indexes it directly from 0, so CardOf(list, 1) is
// the second field; the tests compare this with the state's card at ordinal 1. A field that is not
// a number gives 0.
int CardOf(const std::string& readingList, int ordinal)
{
    return QString::fromStdString(readingList).split(QLatin1Char(','))[ordinal].toInt();
}

// Path of a file in the "demo" group's folder; kGroupFolder is joined to "demo/" with no separator
// added, so the constant's own ending decides the join.
std::string GroupFile(const char* name)
{
    return std::string(paths::kGroupFolder) + "demo/" + name;
}

} // namespace

// Each test function gets a new temporary directory from init(), so each one starts from an empty
// member database; every test makes its own stepped clock, starting from a wall time given through
// Local.
class TestServerHistory : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any test, so the zone holds for every Local() and for the server's local
    // dates.
    void initTestCase();
    // Runs before each test function and before each data row.
    void init();
    void repeatingScheduleAcrossRestarts();
    void oldMemberFileMigrates();
    void newerFileRefused();
    void settingsApplyAtOnceAndOutliveRestarts();
    void badSettingsChangeNothing_data();
    void badSettingsChangeNothing();
    void standingsPage();
    void csvDefusesFormulas();
    void oneOffCalledOffKeepsEarlierStarts();
    void oneBadStoredSettingKeepsTheOthers();
    void stoppedServerKeepsTheMatchBeingRead();

private:
    // Replaced in init(); the old QTemporaryDir is destroyed then, and its files are removed with
    // it.
    std::unique_ptr<QTemporaryDir> dir_;
    QString database() const { return dir_->filePath(QStringLiteral("members.sqlite")); }
    // Short timings, so one card takes lead + pace + gap = 250 ms + 12 s + 3 s = 15.25 s; the
    // tests step the clock by multiples of that to move from card to card.
    server::ServerOptions Options() const
    {
        // The database file lives in this test's temporary directory, so no state passes from one
        // test to the next.
        auto options = QuickServerOptions(database());
        options.timing.pace = 12s;
        options.timing.gap = 3s;
        options.timing.openBefore = 60s;
        options.timing.nearGo = 3s;
        options.timing.leadIn = 3s;
        options.timing.lead = 250ms;
        options.timing.restartPulse = 1s;
        return options;
    }
};

void TestServerHistory::initTestCase()
{
    // POSIX TZ text: a zone named JST nine hours east of UTC (POSIX writes the offset with the
    // sign turned round) and no daylight-saving rule.
    qputenv("TZ", "JST-9");
    // tzset makes the C library read TZ now, before mktime or the server look up local time.
    tzset();
}

void TestServerHistory::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Three scheduled matches on a stepped clock, each preceded by a restart, then checks that
// history, member totals, CSV and standings agree over all three.
void TestServerHistory::repeatingScheduleAcrossRestarts()
{
    // Sunday noon; the group plays on Tuesdays and Fridays at 19:30.
    server::SteppedServerClock clock(Local("2026-12-13 12:00:00"));
    auto options = Options();
    // One digit per weekday with Sunday as 1: from Sunday 2026-12-13, "36" gives Tuesday the 15th
    // and Friday the 18th, the days listed below.
    options.settings.weekdays = "36";
    options.start = server::ParseStart("19:30");
    // Start times are seconds after midnight: 19 * 3600 + 30 * 60 = 70200 is 19:30.
    options.settings.startTimes = { 19 * 3600 + 30 * 60 };
    options.opponents = { { "ツバメ", 3 } };
    auto server = std::make_unique<RunningServer>(options, &clock);
    QVERIFY2(server->ok(), server->error().c_str());
    // The first registration in an empty database gets number 00001.
    QCOMPARE(RegisterOver(*server, QStringLiteral("はなこ"), "127.0.0.2").memberNumber, std::string("00001"));
    QCOMPARE(server->AdminJson("/settings")[QStringLiteral("next")].toString(),
        QStringLiteral("2026-12-15 19:30:00"));
    // Not today: the clients are told nothing yet.
    QCOMPARE(server->Text("yotei.txt"), std::string(words::kNotInService));

    // The days the schedule must pick in turn: Tuesday, Friday, then the next Tuesday.
    const char* const days[] = { "2026-12-15", "2026-12-18", "2026-12-22" };
    // The key is the loop's day index 0 to 2; the sum over all three is checked against the
    // standings at the end.
    std::map<int, int> opponentTakes; // match -> the opponent's takes, from the state
    for (int day = 0; day < 3; ++day) {
        // A restart before the day changes nothing: the same next start.
        server.reset();
        server = std::make_unique<RunningServer>(options, &clock);
        QVERIFY2(server->ok(), server->error().c_str());
        const std::string start = std::string(days[day]) + " 19:30:00";
        QCOMPARE(
            server->AdminJson("/settings")[QStringLiteral("next")].toString(), QString::fromStdString(start));
        // Matches finished in earlier rounds are still there after the restart: day 0 finds none,
        // day 2 finds two.
        QCOMPARE(server->AdminJson("/history")[QStringLiteral("matches")].toArray().size(), day);

        // On the day the clients see the time.
        server->Advance(std::chrono::duration_cast<std::chrono::nanoseconds>(
            Local((std::string(days[day]) + " 12:00:00").c_str()) - clock.WallNow()));
        QCOMPARE(server->Text("yotei.txt"), std::string("19:30:00"));
        QCOMPARE(server->Text("start.dat"), std::string("Off"));

        // The session opens by itself; card 1's counter moves after the
        // lead-in and the lead.
        server->Advance(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Local(start.c_str()) - clock.WallNow())
            + options.timing.leadIn + options.timing.lead);
        QCOMPARE(server->Text("nbr.txt"), std::string("1"));
        const std::string readingList = server->Text("saikoro2.txt");
        QJsonObject state = server->AdminJson("/state");
        QCOMPARE(state[QStringLiteral("ordinal")].toInt(), 1);
        QCOMPARE(state[QStringLiteral("card")].toInt(), CardOf(readingList, 1));
        // Hanako takes card 1 700 ms after its counter moved; 127.0.0.3
        // claims it a moment too late: a fault.
        // Both were shown the card and come back for the next one.
        QCOMPARE(server->Text("nbr.txt", "127.0.0.2"), std::string("1"));
        QCOMPARE(server->Text("nbr.txt", "127.0.0.3"), std::string("1"));
        // The claim comes 700 ms after the counter moved; the history below stores exactly this as
        // the take's ms.
        server->Advance(700ms);
        QCOMPARE(server->Text("busy2/count.php", "127.0.0.2"), std::string("1"));
        QCOMPARE(server->Text("busy2/count.php", "127.0.0.3"), std::string("2"));
        // The member number names the taker, so the take is stored under Hanako and 00001.
        SendMemberNumber(*server, "00001", "127.0.0.2");
        QCOMPARE(server->Text("nbr.txt", "127.0.0.2"), std::string("1"));
        QCOMPARE(server->Text("nbr.txt", "127.0.0.3"), std::string("1"));
        // Once taken, the state holds no card until the next one is read.
        QCOMPARE(server->AdminJson("/state")[QStringLiteral("card")].toInt(), 0);

        // 44 more cards at 15.25 s each is 671 s, moving the counter from 1 to 45, past the last
        // of the 44 cards the history stores.
        server->Advance(44 * (options.timing.lead + options.timing.pace + options.timing.gap));
        QCOMPARE(server->Text("nbr.txt"), std::string("45"));
        // The next match is scheduled at once, on another day: the clients
        // see no time today, and "end" until the next session opens.
        QCOMPARE(server->Text("001.txt"), std::string("end"));
        QCOMPARE(server->Text("yotei.txt"), std::string(words::kNotInService));
        state = server->AdminJson("/state");
        QCOMPARE(state[QStringLiteral("phase")].toString(), QStringLiteral("scheduled"));
        // Each comparison adds 0 or 1, giving the number of cards the opponent took in this match.
        int byOpponent = 0;
        for (const auto& take : state[QStringLiteral("takes")].toArray())
            byOpponent += take.toObject()[QStringLiteral("by")].toString() == QLatin1String("opponent");
        opponentTakes[day] = byOpponent;
        // Hanako asks for something: she counts as connected, named.
        server->Text("nbr.txt", "127.0.0.2");
        bool hanakoConnected = false;
        for (const auto& entry : server->AdminJson("/state")[QStringLiteral("connected")].toArray()) {
            const QJsonObject client = entry.toObject();
            if (client[QStringLiteral("client")].toString() == QLatin1String("127.0.0.2")) {
                hanakoConnected = client[QStringLiteral("member")].toString() == QLatin1String("00001")
                    && client[QStringLiteral("nickname")].toString() == QStringLiteral("はなこ")
                    && client[QStringLiteral("seconds")].toInt() == 0;
            }
        }
        QVERIFY(hanakoConnected);

        const QJsonArray matches = server->AdminJson("/history")[QStringLiteral("matches")].toArray();
        QCOMPARE(matches.size(), day + 1);
        // Newest first, so index 0 is the match just played.
        const QJsonObject last = matches[0].toObject(); // newest first
        QCOMPARE(last[QStringLiteral("date")].toString(), QString::fromLatin1(days[day]));
        QCOMPARE(last[QStringLiteral("start")].toString(), QStringLiteral("19:30:00"));
        QCOMPARE(last[QStringLiteral("outcome")].toString(), QStringLiteral("finished"));
        const QJsonObject match
            = server->AdminJson("/history/match?id=" + std::to_string(last[QStringLiteral("id")].toInt()));
        const QJsonArray cards = match[QStringLiteral("cards")].toArray();
        QCOMPARE(cards.size(), 44);
        const QJsonObject first = cards[0].toObject();
        QCOMPARE(first[QStringLiteral("card")].toInt(), CardOf(readingList, 1));
        QCOMPARE(first[QStringLiteral("taker")].toString(), QStringLiteral("はなこ"));
        QCOMPARE(first[QStringLiteral("member")].toString(), QStringLiteral("00001"));
        // 700 is the Advance between the counter and the claim; faults 1 is the late claim from
        // 127.0.0.3.
        QCOMPARE(first[QStringLiteral("ms")].toInt(), 700);
        QCOMPARE(first[QStringLiteral("faults")].toInt(), 1);
        int storedByOpponent = 0;
        // Every stored card must match the reading list at its ordinal; cards nobody took carry no
        // ms, and the opponent's carry a time within the 12 s pace (12000 ms).
        for (const auto& value : cards) {
            const QJsonObject card = value.toObject();
            QCOMPARE(card[QStringLiteral("card")].toInt(),
                CardOf(readingList, card[QStringLiteral("ordinal")].toInt()));
            if (card[QStringLiteral("taker")].isNull()) {
                QVERIFY(card[QStringLiteral("ms")].isNull());
            } else if (card[QStringLiteral("simulated")].toBool()) {
                QCOMPARE(card[QStringLiteral("taker")].toString(), QStringLiteral("ツバメ"));
                // An opponent's reaction lies within the card's time.
                QVERIFY(
                    card[QStringLiteral("ms")].toInt() > 0 && card[QStringLiteral("ms")].toInt() <= 12000);
                ++storedByOpponent;
            }
        }
        // The stored opponent takes must equal the count taken from the live state before the
        // match was saved.
        QCOMPARE(storedByOpponent, byOpponent);
        std::map<QString, int> takes;
        for (const auto& player : match[QStringLiteral("players")].toArray())
            takes[player.toObject()[QStringLiteral("nickname")].toString()]
                = player.toObject()[QStringLiteral("takes")].toInt();
        QCOMPARE(takes[QStringLiteral("はなこ")], 1);
        QCOMPARE(takes[QStringLiteral("ツバメ")], byOpponent);
    }

    // After the last restart: all three matches, newest first, and the
    // tables over them.
    server.reset();
    server = std::make_unique<RunningServer>(options, &clock);
    QVERIFY(server->ok());
    // After the last Tuesday the next start is Friday the 25th.
    QCOMPARE(server->AdminJson("/settings")[QStringLiteral("next")].toString(),
        QStringLiteral("2026-12-25 19:30:00"));
    QStringList dates;
    for (const auto& match : server->AdminJson("/history")[QStringLiteral("matches")].toArray())
        dates << match.toObject()[QStringLiteral("date")].toString();
    QCOMPARE(dates, (QStringList { "2026-12-22", "2026-12-18", "2026-12-15" }));
    // The period includes its last day: 2026-12-16 to 2026-12-18 holds only the Friday match.
    QCOMPARE(server->AdminJson("/history?from=2026-12-16&to=2026-12-18")[QStringLiteral("matches")]
                 .toArray()
                 .size(),
        1);
    // number=1 without leading zeros finds member 00001.
    const QJsonObject hanako = server->AdminJson("/history/member?number=1");
    QCOMPARE(hanako[QStringLiteral("nickname")].toString(), QStringLiteral("はなこ"));
    QCOMPARE(hanako[QStringLiteral("matches")].toArray().size(), 3);
    QCOMPARE(hanako[QStringLiteral("totals")].toObject()[QStringLiteral("takes")].toInt(), 3);
    // Three takes over three matches: an average of 1.0.
    QCOMPARE(hanako[QStringLiteral("totals")].toObject()[QStringLiteral("average")].toDouble(), 1.0);
    // Her matches and a whole match as CSV: a header and a row each.
    const auto csvLines = [&](const std::string& target) {
        const HttpAnswer answer = server->AdminGet(target);
        return answer.body.rfind("\xEF\xBB\xBF", 0) == 0
            ? QString::fromUtf8(answer.body.substr(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
            : QStringList();
    };
    const QStringList herMatches = csvLines("/history/member?number=1&format=csv");
    // A header and one row for each of her three matches.
    QCOMPARE(herMatches.size(), 4);
    QCOMPARE(herMatches[0], QStringLiteral("\"id\",\"date\",\"start\",\"takes\",\"rank\""));
    // Her newest match first: id 3 on 2026-12-22, with 1 take.
    QVERIFY(herMatches[1].startsWith(QStringLiteral("\"3\",\"2026-12-22\",\"19:30:00\",\"1\",")));
    const QStringList firstMatch = csvLines("/history/match?id=1&format=csv");
    // A header and one row for each of the 44 cards of match 1.
    QCOMPARE(firstMatch.size(), 45);
    // The first card's row carries Hanako's name and number and, at its end, the 700 ms and the
    // one late claim, as in the JSON.
    QVERIFY2(firstMatch[1].startsWith(QStringLiteral("\"1\","))
            && firstMatch[1].contains(QStringLiteral("\"はなこ\",\"00001\",\"0\",\"700\",\"1\"")),
        qPrintable(firstMatch[1]));
    // The opponent's takes over all three matches, which the standings must add up to.
    const int opponentTotal = opponentTakes[0] + opponentTakes[1] + opponentTakes[2];
    const QJsonArray rows = server->AdminJson("/standings")[QStringLiteral("rows")].toArray();
    // One row each for Hanako and the opponent.
    QCOMPARE(rows.size(), 2);
    std::map<QString, QJsonObject> byName;
    for (const auto& row : rows)
        byName[row.toObject()[QStringLiteral("nickname")].toString()] = row.toObject();
    QCOMPARE(byName[QStringLiteral("はなこ")][QStringLiteral("takes")].toInt(), 3);
    QCOMPARE(byName[QStringLiteral("はなこ")][QStringLiteral("member")].toString(), QStringLiteral("00001"));
    QCOMPARE(byName[QStringLiteral("ツバメ")][QStringLiteral("takes")].toInt(), opponentTotal);
    QCOMPARE(byName[QStringLiteral("ツバメ")][QStringLiteral("matches")].toInt(), 3);
    QCOMPARE(byName[QStringLiteral("ツバメ")][QStringLiteral("simulated")].toBool(), true);
    // As CSV for a spreadsheet: a byte order mark, a header, one row each.
    const HttpAnswer csv = server->AdminGet("/standings?format=csv");
    QCOMPARE(csv.status, 200L);
    QVERIFY(csv.headers.find("text/csv") != std::string::npos);
    // The first three bytes are cut before the check below that they are the byte order mark; if
    // they are not, that check fails.
    const QStringList lines
        = QString::fromUtf8(csv.body.substr(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QVERIFY(csv.body.rfind("\xEF\xBB\xBF", 0) == 0);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0],
        QStringLiteral("\"rank\",\"nickname\",\"member\",\"simulated\",\"matches\",\"takes\",\"average\""));
    // The rank is taken from the JSON rows; average is written with two decimals, 1 as "1.00".
    QVERIFY(lines.contains(QStringLiteral("\"%1\",\"はなこ\",\"00001\",\"0\",\"3\",\"3\",\"1.00\"")
                               .arg(byName[QStringLiteral("はなこ")][QStringLiteral("rank")].toInt())));
}

// A member file with version 0 is migrated to the latest schema at start, keeps its members and
// their registration times, and opening it again changes nothing.
void TestServerHistory::oldMemberFileMigrates()
{
    // The member file as the first servers wrote it: version 0.
    const std::string hanako = EncodeServerText(QStringLiteral("はなこ")).toStdString();
    const std::string taro = EncodeServerText(QStringLiteral("たろう")).toStdString();
    // Only the members table, in WAL mode, with user_version left at 0.
    QVERIFY(Exec(database(),
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS members(number INTEGER PRIMARY KEY, nickname TEXT NOT NULL UNIQUE,"
        " registered TEXT NOT NULL DEFAULT (datetime('now')));"
        "INSERT INTO members(number, nickname, registered) VALUES(1, '"
            + hanako + "', '2026-01-02 03:04:05'), (2, '" + taro + "', '2026-02-03 04:05:06');"));
    QCOMPARE(QueryOne(database(), "PRAGMA user_version"), QStringLiteral("0"));

    server::SteppedServerClock clock(Local("2026-12-13 12:00:00"));
    RunningServer server(Options(), &clock);
    QVERIFY2(server.ok(), server.error().c_str());
    // The start raised the file to the latest version and left it whole.
    QCOMPARE(QueryOne(database(), "PRAGMA user_version"), QString::number(server::schema::kLatestVersion));
    QCOMPARE(QueryOne(database(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    const QJsonArray members = server.AdminJson("/members")[QStringLiteral("members")].toArray();
    QCOMPARE(members.size(), 2);
    QCOMPARE(members[0].toObject()[QStringLiteral("nickname")].toString(), QStringLiteral("はなこ"));
    QCOMPARE(members[0].toObject()[QStringLiteral("member")].toString(), QStringLiteral("00001"));
    // Kept in UTC, answered in the server's time (UTC+9).
    QCOMPARE(members[0].toObject()[QStringLiteral("registered")].toString(),
        QStringLiteral("2026-01-02 12:04:05"));
    QCOMPARE(members[1].toObject()[QStringLiteral("nickname")].toString(), QStringLiteral("たろう"));
    QCOMPARE(members[1].toObject()[QStringLiteral("freed")].toBool(), false);

    // A member's nickname is still taken; freed, it can be registered
    // again under a new number, never the old one.
    QVERIFY(RegisterOver(server, QStringLiteral("はなこ"), "127.0.0.2").taken);
    // Hanako's name is still taken, so her number is freed; a second free of the same number
    // answers 409.
    QCOMPARE(server.Admin("/members/free?number=1").status, 200L);
    QCOMPARE(server.Admin("/members/free?number=1").status, 409L);
    // A number nobody has answers 404; "01" and a number with more after it answer 400.
    QCOMPARE(server.Admin("/members/free?number=9").status, 404L);
    QCOMPARE(server.Admin("/members/free?number=01").status, 400L);
    QCOMPARE(server.Admin("/members/free?number=1%20OR%201").status, 400L);
    // The freed name is registered again as 00003, after the highest number 00002, not as the
    // freed 00001.
    QCOMPARE(RegisterOver(server, QStringLiteral("はなこ"), "127.0.0.3").memberNumber, std::string("00003"));
    const QJsonArray after = server.AdminJson("/members")[QStringLiteral("members")].toArray();
    QCOMPARE(after.size(), 3);
    QCOMPARE(after[0].toObject()[QStringLiteral("freed")].toBool(), true);
    QCOMPARE(after[1].toObject()[QStringLiteral("freed")].toBool(), false);
    QCOMPARE(after[2].toObject()[QStringLiteral("nickname")].toString(), QStringLiteral("はなこ"));
    QVERIFY(!after[2].toObject()[QStringLiteral("registered")].toString().isEmpty());

    // Opening the migrated file again changes nothing.
    server.Stop();
    RunningServer again(Options(), &clock);
    QVERIFY2(again.ok(), again.error().c_str());
    // The member list is identical after the second start, so the second opening changed no row.
    QCOMPARE(again.AdminJson("/members")[QStringLiteral("members")].toArray(), after);
}

void TestServerHistory::newerFileRefused()
{
    // The file claims a version one above what this server knows; Exec also creates the file.
    QVERIFY(Exec(database(), "PRAGMA user_version = " + std::to_string(server::schema::kLatestVersion + 1)));
    std::string error;
    // Create is called directly to get the error text that RunningServer would not show here.
    const auto server = server::GroupServer::Create(Options(), error);
    QVERIFY(!server);
    // The refusal names the cause: the file is newer.
    QVERIFY2(error.find("newer") != std::string::npos, error.c_str());
}

// Settings changed over the admin port are answered at once by the players' files, timing changes
// reach the running match, and stored settings win over the options after a restart.
void TestServerHistory::settingsApplyAtOnceAndOutliveRestarts()
{
    server::SteppedServerClock clock(Local("2026-12-13 12:00:00")); // a Sunday
    auto options = Options();
    options.settings.notice = "最初のお知らせ";
    options.start = server::ParseStart("19:30");
    options.settings.startTimes = { 19 * 3600 + 30 * 60 };
    auto server = std::make_unique<RunningServer>(options, &clock);
    QVERIFY2(server->ok(), server->error().c_str());
    QCOMPARE(server->Text("yotei.txt"), std::string("19:30:00"));
    // No weekdays are set in these options; the file answers all seven days.
    QCOMPARE(server->Text(GroupFile(paths::kGroupWeekdays)), std::string("1234567"));

    // The start times come unsorted and one without seconds; they are answered sorted, with
    // seconds.
    const QByteArray change
        = R"({"weekdays":"136","startTimes":["21:00","13:00:00"],"notice":"新しいお知らせ",
        "sessionLabel":"yoru","faceSet":"1","specialFlag":"0","venue":"remortdesu"})";
    const HttpAnswer answer = server->Admin("/settings", change.toStdString());
    QCOMPARE(answer.status, 200L);
    const QJsonObject settings = JsonObject(answer);
    QCOMPARE(settings[QStringLiteral("startTimes")].toArray(), (QJsonArray { "13:00:00", "21:00:00" }));
    // Sunday is in "136" and it is noon, so the next start is 13:00 today.
    QCOMPARE(settings[QStringLiteral("next")].toString(), QStringLiteral("2026-12-13 13:00:00"));
    // The players' files answer the new values on the next request.
    QCOMPARE(server->Text("yotei.txt"), std::string("13:00:00"));
    // A doubled slash reaches the same file.
    QCOMPARE(server->Text("//yotei.txt"), std::string("13:00:00"));
    QCOMPARE(server->Text(GroupFile(paths::kGroupWeekdays)), std::string("136"));
    QCOMPARE(server->Text(GroupFile(paths::kGroupSessionLabel)), std::string("yoru"));
    QCOMPARE(server->Text(paths::kSessionLabel), std::string("yoru"));
    // The face set given in the change.
    QCOMPARE(server->Text("/moji.txt"), std::string("1"));
    QCOMPARE(server->Text(paths::kSpecialCardFlag), std::string("0"));
    QCOMPARE(server->Text(paths::kVenue), std::string("remortdesu"));
    QCOMPARE(DecodeServerText(QString::fromStdString(server->Text(GroupFile(paths::kGroupNotice)))),
        QStringLiteral("新しいお知らせ"));

    // The pace, gap and lead hold for the running server from the next
    // card on; below their least they are refused with the reason.
    const HttpAnswer timing = server->Admin("/settings", R"({"gap":"1500ms","lead":300})");
    QCOMPARE(timing.status, 200L);
    QCOMPARE(JsonObject(timing)[QStringLiteral("gap")].toString(), QStringLiteral("1500ms"));
    QCOMPARE(JsonObject(timing)[QStringLiteral("lead")].toString(), QStringLiteral("300ms"));
    QCOMPARE(JsonObject(timing)[QStringLiteral("pace")].toString(), QStringLiteral("12s"));
    // 500 ms is below the least of 700 ms, so 400 with the reason, and the match keeps the 1500 ms
    // gap set before.
    const HttpAnswer tooShort = server->Admin("/settings", R"({"gap":"500ms"})");
    QCOMPARE(tooShort.status, 400L);
    QVERIFY2(JsonObject(tooShort)[QStringLiteral("error")].toString().startsWith(
                 QStringLiteral("gap must be at least 700ms: between two cards the client pauses")),
        tooShort.body.c_str());
    QCOMPARE(server->get().match().Timing().gap, 1500ms);

    // Today made a day off: the next start is Tuesday's, not told today.
    QCOMPARE(server->Admin("/settings", R"({"daysOff":["2026-12-13"]})").status, 200L);
    QCOMPARE(server->AdminJson("/settings")[QStringLiteral("next")].toString(),
        QStringLiteral("2026-12-15 13:00:00"));
    QCOMPARE(server->Text("yotei.txt"), std::string(words::kNotInService));
    // No start times: nothing is scheduled.
    QCOMPARE(server->Admin("/settings", R"({"startTimes":[]})").status, 200L);
    QCOMPARE(server->AdminJson("/settings")[QStringLiteral("next")].toString(), QString());
    QCOMPARE(server->Text("yotei.txt"), std::string(words::kNotInService));
    QCOMPARE(server->Admin("/settings", R"({"startTimes":["13:00","21:00"]})").status, 200L);
    // An organiser's one-off start today; the schedule goes on after it.
    QCOMPARE(server->Admin("/start?in=60").status, 200L);
    QCOMPARE(server->AdminJson("/settings")[QStringLiteral("next")].toString(),
        QStringLiteral("2026-12-13 12:01:00"));
    QCOMPARE(server->Admin("/notice", "掲示板").status, 200L);
    // 61 s passes the one-off's start, so its session is open and 001.txt answers "go".
    server->Advance(61s);
    QCOMPARE(server->Text("001.txt"), std::string("go"));
    QCOMPARE(server->Admin("/stop").status, 200L);
    QCOMPARE(server->Text("001.txt"), std::string("nogo"));
    // After the stop the next start is Tuesday again, today being off.
    QCOMPARE(server->AdminJson("/settings")[QStringLiteral("next")].toString(),
        QStringLiteral("2026-12-15 13:00:00"));
    // A change of the settings reschedules and leaves "nogo" for the clients.
    QCOMPARE(server->Admin("/settings", R"({"venue":"net"})").status, 200L);
    QCOMPARE(server->Text("001.txt"), std::string("nogo"));
    QCOMPARE(server->Text(paths::kVenue), std::string("net"));
    // The stopped one-off is kept with outcome "stopped", its start and the session label.
    const QJsonArray stopped = server->AdminJson("/history")[QStringLiteral("matches")].toArray();
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped[0].toObject()[QStringLiteral("outcome")].toString(), QStringLiteral("stopped"));
    QCOMPARE(stopped[0].toObject()[QStringLiteral("start")].toString(), QStringLiteral("12:01:00"));
    QCOMPARE(stopped[0].toObject()[QStringLiteral("label")].toString(), QStringLiteral("yoru"));

    // A restart with other options: the stored values win.
    server.reset();
    options.settings.notice = "別のお知らせ";
    options.settings.weekdays = "7";
    options.settings.faceSet = "0";
    options.start = server::ParseStart("20:00");
    options.settings.startTimes = { 20 * 3600 };
    server = std::make_unique<RunningServer>(options, &clock);
    QVERIFY2(server->ok(), server->error().c_str());
    const QJsonObject kept = server->AdminJson("/settings");
    QCOMPARE(kept[QStringLiteral("weekdays")].toString(), QStringLiteral("136"));
    // The notice sent through /notice replaced the one from the settings change, and it is what
    // was stored.
    QCOMPARE(kept[QStringLiteral("notice")].toString(), QStringLiteral("掲示板"));
    QCOMPARE(kept[QStringLiteral("daysOff")].toArray(), QJsonArray { "2026-12-13" });
    QCOMPARE(kept[QStringLiteral("next")].toString(), QStringLiteral("2026-12-15 13:00:00"));
    QCOMPARE(server->Text("/moji.txt"), std::string("1"));
    QCOMPARE(DecodeServerText(QString::fromStdString(server->Text(GroupFile(paths::kGroupNotice)))),
        QStringLiteral("掲示板"));
}

// Each row is a body that /settings must refuse with 400 and an error text, leaving the settings
// exactly as before.
void TestServerHistory::badSettingsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("weekdays=36");
    QTest::newRow("a list") << QByteArray(R"(["weekdays"])");
    QTest::newRow("unknown key") << QByteArray(R"({"weekday":"36"})");
    QTest::newRow("next is not set") << QByteArray(R"({"next":"2026-12-15 19:30:00"})");
    QTest::newRow("weekday 8") << QByteArray(R"({"weekdays":"38"})");
    QTest::newRow("no weekdays") << QByteArray(R"({"weekdays":""})");
    QTest::newRow("hour 25") << QByteArray(R"({"startTimes":["25:00"]})");
    QTest::newRow("times as text") << QByteArray(R"({"startTimes":"19:30"})");
    // 2027 is no leap year, so there is no 29 February.
    QTest::newRow("no such day") << QByteArray(R"({"daysOff":["2027-02-29"]})");
    QTest::newRow("face set 2") << QByteArray(R"({"faceSet":"2"})");
    QTest::newRow("empty label") << QByteArray(R"({"sessionLabel":""})");
    QTest::newRow("control character") << QByteArray(R"({"venue":"a\nb"})");
    QTest::newRow("notice a number") << QByteArray(R"({"notice":5})");
    // Changes are all or nothing: a good key next to a bad one is not applied either.
    QTest::newRow("one bad key spoils the rest") << QByteArray(R"({"weekdays":"1","faceSet":"x"})");
    QTest::newRow("gap below its least") << QByteArray(R"({"gap":"699ms"})");
    // 99 is refused, while 300 was accepted in settingsApplyAtOnceAndOutliveRestarts.
    QTest::newRow("lead below its least") << QByteArray(R"({"lead":99})");
    QTest::newRow("gap not a duration") << QByteArray(R"({"gap":"soon"})");
    QTest::newRow("pace negative") << QByteArray(R"({"pace":-5})");
    QTest::newRow("a short gap spoils a good notice") << QByteArray(R"({"notice":"x","gap":"1ms"})");
}

void TestServerHistory::badSettingsChangeNothing()
{
    QFETCH(QByteArray, body);
    server::SteppedServerClock clock(Local("2026-12-13 12:00:00"));
    RunningServer server(Options(), &clock);
    QVERIFY(server.ok());
    // The whole answer is compared byte for byte after the refused change.
    const std::string before = server.AdminGet("/settings").body;
    const HttpAnswer answer = server.Admin("/settings", body.toStdString());
    QCOMPARE(answer.status, 400L);
    QVERIFY(!JsonObject(answer)[QStringLiteral("error")].toString().isEmpty());
    QCOMPARE(server.AdminGet("/settings").body, before);
}

// The players' standings page escapes names, hides numbers and addresses, shows the last 90 days,
// ignores queries and is redone when a match ends; the admin CSV defuses formulas.
void TestServerHistory::standingsPage()
{
    server::SteppedServerClock clock(Local("2026-12-13 12:00:00"));
    RunningServer server(Options(), &clock);
    QVERIFY(server.ok());
    QCOMPARE(RegisterOver(server, QStringLiteral("はなこ"), "127.0.0.2").memberNumber, std::string("00001"));
    using Store = server::GroupStore;
    // Holds every character HTML must escape, both quotes among them.
    const std::string tricky = "<b>\"花&子'</b>";
    // Writes a finished match straight into the store; a player is nickname, member number,
    // simulated and takes, so {tricky, 7, false, 9} is member 00007 with 9 takes.
    const auto save = [&](const char* date, std::vector<Store::Player> players) {
        Store::MatchRecord match { 0, date, "19:30:00", "all", "finished", std::move(players), {}, {} };
        std::string error;
        return server.get().store().SaveMatch(match, error) > 0;
    };
    QVERIFY(
        save("2026-12-01", { { tricky, 7, false, 9 }, { "はなこ", 1, false, 4 }, { "ツバメ", 0, true, 2 } }));
    // 2026-08-01 is 134 days before 2026-12-13, outside the page's default of 90 days.
    QVERIFY(save("2026-08-01", { { "=HYPERLINK(\"x\")", 2, false, 5 } })); // 134 days ago
    // Stored behind the planner's back: the page is the one of the start.
    QVERIFY(
        !QString::fromStdString(HttpGet(server.Url("standings/")).body).contains(QStringLiteral("はなこ")));
    server.get().standings().Render();

    const HttpAnswer page = HttpGet(server.Url("standings/"), "127.0.0.5");
    QCOMPARE(page.status, 200L);
    QVERIFY(page.headers.find("text/html; charset=utf-8") != std::string::npos);
    // A page people open in a browser: its own style only, no script, no
    // frame around it, no other type read into it.
    const std::string policy = HeaderOf(page, "Content-Security-Policy");
    QVERIFY2(policy.find("default-src 'none'") != std::string::npos, policy.c_str());
    QVERIFY2(policy.find("frame-ancestors 'none'") != std::string::npos, policy.c_str());
    QVERIFY2(policy.find("script") == std::string::npos, policy.c_str());
    QCOMPARE(HeaderOf(page, "X-Content-Type-Options"), std::string("nosniff"));
    QCOMPARE(HeaderOf(page, "X-Frame-Options"), std::string("DENY"));
    const QString html = QString::fromStdString(page.body);
    QVERIFY(html.contains(QStringLiteral("name=\"viewport\"")));
    // <, >, ", & and ' are all written as entities.
    QVERIFY(html.contains(QStringLiteral("&lt;b&gt;&quot;花&amp;子&#39;&lt;/b&gt;")));
    QVERIFY(!html.contains(QString::fromStdString(tricky)));
    QVERIFY(!html.contains(QStringLiteral("<b>")));
    QVERIFY(html.contains(QStringLiteral("はなこ")));
    // The simulated player is shown with a "（CPU）" mark.
    QVERIFY(html.contains(QStringLiteral("ツバメ（CPU）")));
    // The table's row: rank, name, matches, takes.
    QVERIFY(html.contains(QRegularExpression(
        QStringLiteral("<td>1</td><td class=\"n\">&lt;b&gt;.*?</td><td>1</td><td>9</td>"))));
    QVERIFY(html.contains(QStringLiteral("4枚")));
    // The last 90 days only by default; no member numbers, no addresses.
    QVERIFY(!html.contains(QStringLiteral("HYPERLINK")));
    QVERIFY(!html.contains(QStringLiteral("00001")) && !html.contains(QStringLiteral("00007")));
    QVERIFY(!html.contains(QStringLiteral("127.0.0")));
    // The players' port takes no period: any query answers the same page,
    // without a query of the store.
    const std::string plain = page.body;
    // Different periods, a month that does not exist, quoted text and an unknown key: every answer
    // must be the same bytes as the plain page.
    for (const char* query :
        { "?from=2026-08-01&to=2026-08-31", "?from=2026-13-01", "?from=1'%20OR%201", "?to=2026-12-13&x=1" }) {
        const HttpAnswer answer = HttpGet(server.Url(std::string("standings/") + query));
        QCOMPARE(answer.status, 200L);
        QVERIFY2(answer.body == plain, query);
    }

    // A match that ends is on the page at once: a one-off whose session
    // opens, stopped by the organiser.
    QCOMPARE(server.Admin("/start?in=30").status, 200L);
    server.Advance(31s);
    QCOMPARE(server.Admin("/stop").status, 200L);
    const QString after = QString::fromStdString(HttpGet(server.Url("standings/?from=2026-08-01")).body);
    // The stopped match appears at once with its 12:00:30 start and the mark for called off,
    // though nothing called Render.
    QVERIFY2(after.contains(QStringLiteral("2026-12-13 12:00:30（中止）")), qPrintable(after));
    QVERIFY(after.contains(QStringLiteral("はなこ")));

    // The organiser's CSV defuses a formula and quotes as RFC 4180.
    const HttpAnswer csv = server.AdminGet("/history?format=csv&from=2026-08-01&to=2026-08-01");
    QCOMPARE(csv.status, 200L);
    QVERIFY2(csv.body.find("\"'=HYPERLINK(\"\"x\"\")\",\"00002\"") != std::string::npos, csv.body.c_str());
    // An unknown format or date answers 400, an id or member that does not exist 404, a negative
    // id 400.
    QCOMPARE(server.AdminGet("/history?format=xml").status, 400L);
    QCOMPARE(server.AdminGet("/history?from=yesterday").status, 400L);
    QCOMPARE(server.AdminGet("/history/match?id=99").status, 404L);
    QCOMPARE(server.AdminGet("/history/match?id=-1").status, 400L);
    QCOMPARE(server.AdminGet("/history/member?number=42").status, 404L);
}

// A text starting with =, +, -, @ in ASCII or full width, also behind spaces, tabs, an ideographic
// space, or starting with a carriage return, gets an apostrophe; such a sign later in the text, or
// after a letter, is left alone.
void TestServerHistory::csvDefusesFormulas()
{
    // What a spreadsheet runs as a formula gets an apostrophe in front:
    // also behind blanks and in full width. Other texts stay as they are.
    const struct {
        const char* nickname;
        const char* field;
    } cases[] = {
        { "=1+2", "\"'=1+2\"" },
        { " =1+2", "\"' =1+2\"" },
        { "\t\t@SUM(A1)", "\"'\t\t@SUM(A1)\"" },
        { "\u3000-1", "\"'\u3000-1\"" },
        { "\uFF1D1+2", "\"'\uFF1D1+2\"" },
        { " \uFF0B1", "\"' \uFF0B1\"" },
        { "\uFF0D1", "\"'\uFF0D1\"" },
        { "\uFF20x", "\"'\uFF20x\"" },
        { "\rx", "\"'\rx\"" },
        { "はな=こ", "\"はな=こ\"" },
        { "a -1", "\"a -1\"" },
        { "\uFF41\uFF1D", "\"\uFF41\uFF1D\"" },
    };
    server::SteppedServerClock clock(Local("2026-12-13 12:00:00"));
    RunningServer server(Options(), &clock);
    QVERIFY(server.ok());
    std::vector<server::GroupStore::Player> players;
    for (const auto& entry : cases)
        players.push_back({ entry.nickname, 0, false, 1 });
    // One match with every case as a player, each with member 0 and one take.
    server::GroupStore::MatchRecord match { 0, "2026-12-01", "19:30:00", "all", "finished", players, {}, {} };
    std::string error;
    QVERIFY2(server.get().store().SaveMatch(match, error) > 0, error.c_str());
    const std::string csv = server.AdminGet("/history?format=csv").body;
    for (const auto& entry : cases)
        QVERIFY2(csv.find(std::string(",") + entry.field + ",") != std::string::npos, entry.field);
}

// A pending one-off takes the place of the next start; calling it off brings 13:00 back, and
// calling off a regular start moves on to the next.
void TestServerHistory::oneOffCalledOffKeepsEarlierStarts()
{
    // Starts at 13:00 and 21:00 every day; at noon the organiser sets a
    // one-off at 20:00 (it takes the place of the next start while it is
    // pending), then calls it off: 13:00 is still due, and stays so when
    // the settings change.
    server::SteppedServerClock clock(Local("2026-12-13 12:00:00"));
    auto options = Options();
    options.start = server::ParseStart("13:00");
    options.settings.startTimes = { 13 * 3600, 21 * 3600 };
    auto server = std::make_unique<RunningServer>(options, &clock);
    QVERIFY2(server->ok(), server->error().c_str());
    const auto next = [&] { return server->AdminJson("/settings")[QStringLiteral("next")].toString(); };
    QCOMPARE(next(), QStringLiteral("2026-12-13 13:00:00"));
    // 20:00 today is set as a one-off and becomes the next start, ahead of the 13:00 still due.
    QCOMPARE(server->Admin("/start-at?time=20:00").status, 200L);
    QCOMPARE(next(), QStringLiteral("2026-12-13 20:00:00"));
    QCOMPARE(server->Admin("/stop").status, 200L);
    QCOMPARE(next(), QStringLiteral("2026-12-13 13:00:00"));
    QCOMPARE(server->Admin("/settings", R"({"venue":"net"})").status, 200L);
    QCOMPARE(next(), QStringLiteral("2026-12-13 13:00:00"));
    // No session opened, so nothing is kept in the history.
    QCOMPARE(server->AdminJson("/history")[QStringLiteral("matches")].toArray().size(), 0);

    // A regular start called off is not scheduled again.
    QCOMPARE(server->Admin("/stop").status, 200L);
    // With nothing pending, the stop calls off the 13:00 start; the next is 21:00, and a settings
    // change does not bring 13:00 back.
    QCOMPARE(next(), QStringLiteral("2026-12-13 21:00:00"));
    QCOMPARE(server->Admin("/settings", R"({"venue":"remortdesu"})").status, 200L);
    QCOMPARE(next(), QStringLiteral("2026-12-13 21:00:00"));
}

// A stored daysOff that is no valid date is dropped alone at start: the other stored settings
// stay, and the options' day off takes its place.
void TestServerHistory::oneBadStoredSettingKeepsTheOthers()
{
    // A stored day off that is no date (written by an older server, or by
    // hand) costs that key alone: the organiser's notice and venue stay.
    server::SteppedServerClock clock(Local("2026-12-13 12:00:00"));
    auto options = Options();
    options.settings.notice = "最初のお知らせ";
    options.settings.startTimes = { 19 * 3600 };
    auto server = std::make_unique<RunningServer>(options, &clock);
    QVERIFY2(server->ok(), server->error().c_str());
    QCOMPARE(
        server->Admin("/settings", R"({"notice":"掲示板","venue":"net","daysOff":["2026-12-20"]})").status,
        200L);
    server.reset();
    // Written with the server down: 2027-02-29 does not exist.
    QVERIFY(Exec(database(), "UPDATE settings SET value = '2027-02-29' WHERE key = 'daysOff'"));

    // This day off is what the server uses once the stored one is dropped.
    options.settings.daysOff = { "2026-12-25" };
    server = std::make_unique<RunningServer>(options, &clock);
    QVERIFY2(server->ok(), server->error().c_str());
    const QJsonObject kept = server->AdminJson("/settings");
    QCOMPARE(kept[QStringLiteral("notice")].toString(), QStringLiteral("掲示板"));
    QCOMPARE(kept[QStringLiteral("venue")].toString(), QStringLiteral("net"));
    QCOMPARE(kept[QStringLiteral("daysOff")].toArray(), QJsonArray { "2026-12-25" });
    // The settings can be changed again, and the bad value is gone.
    QCOMPARE(server->Admin("/settings", R"({"venue":"remortdesu"})").status, 200L);
    QCOMPARE(QueryOne(database(), "SELECT value FROM settings WHERE key = 'daysOff'"),
        QStringLiteral("2026-12-25"));
}

// A server destroyed while a match is read stores it as stopped, with the take made so far, and a
// new server finds it in the history.
void TestServerHistory::stoppedServerKeepsTheMatchBeingRead()
{
    // The server is stopped (as on SIGTERM) while a match is read: the
    // match is stored as stopped, with its takes, and is there after a
    // restart.
    server::SteppedServerClock clock(Local("2026-12-13 12:00:00"));
    auto options = Options();
    // 12 * 3600 + 60 is 12:01, one minute after the clock's start.
    options.settings.startTimes = { 12 * 3600 + 60 };
    options.start = server::ParseStart("12:01");
    auto server = std::make_unique<RunningServer>(options, &clock);
    QVERIFY2(server->ok(), server->error().c_str());
    QCOMPARE(RegisterOver(*server, QStringLiteral("はなこ"), "127.0.0.2").memberNumber, std::string("00001"));
    // 60 s to the start, lead-in and lead until card 1's counter moves, then 500 ms more before
    // the claim.
    server->Advance(60s + options.timing.leadIn + options.timing.lead + 500ms);
    QCOMPARE(server->Text("nbr.txt", "127.0.0.2"), std::string("1"));
    QCOMPARE(server->Text("busy2/count.php", "127.0.0.2"), std::string("1"));
    SendMemberNumber(*server, "00001", "127.0.0.2");
    QCOMPARE(server->Text("nbr.txt", "127.0.0.2"), std::string("1"));
    // Two more cards, 30.5 s: the match is still being read when the server goes.
    server->Advance(2 * (options.timing.lead + options.timing.pace + options.timing.gap));
    QCOMPARE(server->AdminJson("/state")[QStringLiteral("phase")].toString(), QStringLiteral("reading"));
    // Destroying the server ends the match without any admin stop.
    server.reset();

    server = std::make_unique<RunningServer>(options, &clock);
    QVERIFY2(server->ok(), server->error().c_str());
    const QJsonArray matches = server->AdminJson("/history")[QStringLiteral("matches")].toArray();
    QCOMPARE(matches.size(), 1);
    const QJsonObject match = matches[0].toObject();
    QCOMPARE(match[QStringLiteral("start")].toString(), QStringLiteral("12:01:00"));
    QCOMPARE(match[QStringLiteral("outcome")].toString(), QStringLiteral("stopped"));
    const QJsonObject whole
        = server->AdminJson("/history/match?id=" + std::to_string(match[QStringLiteral("id")].toInt()));
    QCOMPARE(whole[QStringLiteral("cards")].toArray()[0].toObject()[QStringLiteral("taker")].toString(),
        QStringLiteral("はなこ"));
}

QTEST_GUILESS_MAIN(TestServerHistory)
#include "test_server_history.moc"
