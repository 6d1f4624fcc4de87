// One real client against tsukikage-server with two simulated opponents,
// everything over real HTTP on loopback: the nickname registered through the
// main screen, the notice closed so the client joins, a whole match played
// with presses on the board, and the results list held against the
// server's own record of the takes. Then the same with the server
// restarted between the registration and the match, the waiting client
// taken in by the session's restart signal; and a brisk match over a link
// with 150 ms round trip, where every card's recording must be started.
// Also the organiser's notice and schedule, changed on the admin port, on
// the player's idle screen, and the players' standings page after a match.
//
// Client and server share one clock that the test moves: the server's match
// steps at its own moments as the client's waits and requests (20 ms each)
// let time pass, and the opponents follow a fixed seed, so every match
// plays the same way on any machine.
#include "app/Startup.h"
#include "core/Client.h"
#include "core/StateFile.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/ResultsWindow.h"
#include "support/Controls.h"
#include "support/EndToEnd.h"
#include "support/GroupServerFixture.h"
#include "support/Installation.h"
#include "support/TestClient.h"
#include "support/TestMain.h"

#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <map>
#include <set>

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;

namespace {

// A real match's pace (12 s a card, 3 s between cards: time costs nothing
// on the shared clock) and two opponents of the slowest strength: a press
// made as soon as the client shows a card beats them, and the cards the
// player leaves go to them after a few seconds (now and then to nobody,
// after the pace).
server::ServerOptions EndToEndOptions(const QString& database)
{
    auto options = QuickServerOptions(database);
    options.seed = 11;
    options.opponents = { { "ツバメ", 1 }, { "フクロウ", 1 } };
    options.timing.restartPulse = 200ms;
    return options;
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void registerPlayAndCompareResults();
    void organiserSettingsReachThePlayer();
    void registrationSurvivesServerRestart();
    void slowLinkHearsEveryCard_data();
    void slowLinkHearsEveryCard();

private:
    // Schedules the match; the client joins, by the notice or by the
    // session's restart signal, and plays the whole match with the player's
    // presses.
    enum class Join { ByNotice, ByRestartSignal };
    void JoinAndPlay(EndToEndInstallation& app, RunningServer& server, MatchPlayer& player, Join join);
    // The results list against the server's record of takes and its report.
    void CheckResults(
        EndToEndInstallation& app, RunningServer& server, const MatchPlayer& player, const QString& member);
    // The players' standings page after the match: the nickname with the
    // takes the server recorded, and nothing that identifies the machine
    // or the member.
    void CheckStandings(RunningServer& server, const QString& member);

    std::unique_ptr<QTemporaryDir> dir_;
    QString Database() const { return dir_->filePath(QStringLiteral("members.sqlite")); }
};

void EndToEndTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void EndToEndTest::JoinAndPlay(
    EndToEndInstallation& app, RunningServer& server, MatchPlayer& player, Join join)
{
    MainWindow& main = app.main();
    if (join == Join::ByNotice) {
        QVERIFY(Control<QPushButton>(main, "InitialScreenButton")->isVisible());
        QTest::mouseClick(Control<QPushButton>(main, "InitialScreenButton"),
            Qt::LeftButton); // "初期画面へ": the notice again
        QVERIFY(Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible());
        QCOMPARE(server.Admin("/start?in=10").status, 200L);
        // The session opens at once with its restart signal. The client
        // runs nothing while the signal passes, so it joins through the
        // notice alone.
        app.clock().Pass(1ms);
        QCOMPARE(server.Text("start.dat"), std::string("Onn"));
        QCOMPARE(server.Text("/restart.dat"), std::string("1"));
        app.clock().Pass(EndToEndOptions({}).timing.restartPulse);
        QCOMPARE(server.Text("/restart.dat"), std::string("0"));
        QCOMPARE(server.Text("001.txt"), std::string("wait"));
        // The whole match runs inside this click.
        QTest::mouseClick(Control<ClickLabel>(main, "CloseNoticeLabel"), Qt::LeftButton);
    } else {
        // The player waits on the screen; the session's opening raises the
        // restart signal, which StartWaitTimer sees and which takes the player in.
        // The signal stays on for a while after the join has begun.
        QVERIFY(main.TimerState(MainWindow::Timer::StartWait).isActive());
        QCOMPARE(server.Admin("/start?in=3").status, 200L);
        QVERIFY(app.clock().RunUntil(
            [&] { return app.t->HasWindow<ResultsWindow>() && app.t->window<ResultsWindow>().isVisible(); },
            600s));
    }
    QVERIFY2(player.problems.isEmpty(), qPrintable(player.problems.join(QLatin1Char('\n'))));
    QCOMPARE(server.Text("nbr.txt"), std::string("45"));
    QVERIFY(main.isHidden());
    QVERIFY(app.t->HasWindow<ResultsWindow>() && app.t->window<ResultsWindow>().isVisible());
    // The results window fills its list as it becomes the active window.
    QVERIFY(app.clock().RunUntil([&] { return app.t->window<ResultsWindow>().isActiveWindow(); }, 1s));
}

void EndToEndTest::CheckResults(
    EndToEndInstallation& app, RunningServer& server, const MatchPlayer& player, const QString& member)
{
    const QJsonObject state = server.State();
    const QJsonArray takes = state[QStringLiteral("takes")].toArray();
    QCOMPARE(takes.size(), 44);

    // Who took what, as the server recorded it.
    std::set<int> byPlayer;
    int byOpponents = 0;
    for (const auto& value : takes) {
        const QJsonObject take = value.toObject();
        const QString by = take[QStringLiteral("by")].toString();
        const int ordinal = take[QStringLiteral("ordinal")].toInt();
        if (by == QLatin1String("player")) {
            byPlayer.insert(ordinal);
            QCOMPARE(take[QStringLiteral("client")].toString(), QStringLiteral("127.0.0.1"));
            QCOMPARE(take[QStringLiteral("member")].toString(), member);
        } else if (by == QLatin1String("opponent")) {
            ++byOpponents;
        }
    }
    // Some cards taken, others lost: the match had both.
    QVERIFY2(!byPlayer.empty(), "the player took no card");
    QVERIFY2(byOpponents > 0, "the opponents took no card");
    // The player only ever takes a card it pressed.
    for (const int ordinal : byPlayer)
        QVERIFY2(player.pressed.count(ordinal), qPrintable(QStringLiteral("ordinal %1").arg(ordinal)));

    // The screen told the player the same: "あなたが取りました" exactly for
    // the server's takes by the player, "誰かが取りました" for the others.
    for (int ordinal = 1; ordinal <= 44; ++ordinal) {
        const auto seen = player.outcomes.find(ordinal);
        QVERIFY2(seen != player.outcomes.end(),
            qPrintable(QStringLiteral("no outcome for ordinal %1").arg(ordinal)));
        QVERIFY2(seen->second == (byPlayer.count(ordinal) ? kYouTook : kSomeoneTook),
            qPrintable(QStringLiteral("ordinal %1: %2").arg(ordinal).arg(seen->second)));
    }

    // The list: one row per row of the server's report, best first, the
    // player's own row marked.
    QStringList expected;
    int ownCards = -1;
    for (const auto& value : state[QStringLiteral("report")].toArray()) {
        const QJsonObject row = value.toObject();
        const QString label = row[QStringLiteral("label")].toString();
        const int cards = row[QStringLiteral("cards")].toInt();
        QString text
            = QStringLiteral("%1%2  %3枚").arg(99 - cards).arg(label).arg(cards, 2, 10, QLatin1Char('0'));
        if (label == kNickname) {
            text += QStringLiteral(" あなた");
            ownCards = cards;
        }
        expected << text;
    }
    QCOMPARE(ownCards, static_cast<int>(byPlayer.size()));
    const QListWidget& list = *Control<QListWidget>(app.t->window<ResultsWindow>(), "ResultsList");
    QStringList shown;
    for (int i = 0; i < list.count(); ++i)
        shown << list.item(i)->text();
    // Three rows: the two opponents and the player.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.filter(QStringLiteral(" あなた")).size(), 1);
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY2(shown[i - 1].left(2) <= shown[i].left(2), qPrintable(shown.join(QLatin1Char('|'))));
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
}

void EndToEndTest::CheckStandings(RunningServer& server, const QString& member)
{
    int takes = 0;
    for (const auto& value : server.State()[QStringLiteral("takes")].toArray())
        takes += value.toObject()[QStringLiteral("by")].toString() == QLatin1String("player");
    QVERIFY(takes > 0);

    const HttpAnswer answer = HttpGet(server.Url("standings/"));
    QCOMPARE(answer.status, 200L);
    const QString page = QString::fromStdString(answer.body);
    // The player's row of the table (rank, name, matches, takes) and the
    // match under the recent ones.
    QVERIFY2(page.contains(
                 QStringLiteral("<td class=\"n\">%1</td><td>1</td><td>%2</td>").arg(kNickname).arg(takes)),
        qPrintable(page));
    QVERIFY2(page.contains(QStringLiteral("<li>%1 %2枚</li>").arg(kNickname).arg(takes)), qPrintable(page));
    QVERIFY(member.size() == 5);
    QVERIFY2(!page.contains(member), qPrintable(page));
    QVERIFY2(!page.contains(QLatin1String("127.0.0.1")), qPrintable(page));
}

void EndToEndTest::registerPlayAndCompareResults()
{
    EndToEndInstallation app(EndToEndOptions(Database()));
    QVERIFY2(app.server->ok(), app.server->error().c_str());
    QVERIFY(app.Start());
    RunningServer& server = *app.server;

    const QString member = RegisterThroughTheScreen(app);
    QVERIFY(!member.isEmpty());
    QCOMPARE(app.c().registration.MemberNumber, member);
    QCOMPARE(server.State()[QStringLiteral("members")].toInt(), 1);

    MatchPlayer player(app.c());
    JoinAndPlay(app, server, player, Join::ByNotice);
    if (QTest::currentTestFailed())
        return;
    CheckResults(app, server, player, member);
    CheckStandings(server, member);

    // "閉じる": the idle screen again.
    QTest::mouseClick(Control<QPushButton>(app.t->window<ResultsWindow>(), "CloseButton"), Qt::LeftButton);
    QVERIFY(app.t->window<ResultsWindow>().isHidden());
    QVERIFY(app.main().isVisible() && Control<ClickLabel>(app.main(), "CloseNoticeLabel")->isVisible());
}

// The organiser changes the notice and the schedule on the admin port; the
// registered player sees both on the idle screen. "初期画面へ" fetches the
// schedule again and opens the notice as it was loaded; a click on the
// message label reloads the notice from the server.
void EndToEndTest::organiserSettingsReachThePlayer()
{
    EndToEndInstallation app(EndToEndOptions(Database()));
    QVERIFY2(app.server->ok(), app.server->error().c_str());
    QVERIFY(app.Start());
    RunningServer& server = *app.server;
    QVERIFY(!RegisterThroughTheScreen(app).isEmpty());
    MainWindow& main = app.main();
    const QString oldNotice = Control<QPlainTextEdit>(main, "NoticeText")->toPlainText();

    // A start a few minutes after the test clock's now, on every weekday:
    // today's.
    const auto now = std::chrono::floor<std::chrono::seconds>(app.clock().LocalNow());
    const std::chrono::hh_mm_ss soon(now + 5min - std::chrono::floor<std::chrono::days>(now));
    QVERIFY2(soon.hours().count() < 23, "the test clock is too close to midnight");
    const QString start = QStringLiteral("%1:%2:%3")
                              .arg(soon.hours().count(), 2, 10, QLatin1Char('0'))
                              .arg(soon.minutes().count(), 2, 10, QLatin1Char('0'))
                              .arg(soon.seconds().count(), 2, 10, QLatin1Char('0'));
    const QString notice = QStringLiteral("今夜は特別戦です。\n開始の五分前までにお集まり下さい。");
    QVERIFY(notice != oldNotice);
    const QJsonObject today { { QStringLiteral("notice"), notice },
        { QStringLiteral("startTimes"), QJsonArray { start } },
        { QStringLiteral("weekdays"), QStringLiteral("1234567") } };
    const HttpAnswer changed
        = server.Admin("/settings", QJsonDocument(today).toJson(QJsonDocument::Compact).toStdString());
    QCOMPARE(changed.status, 200L);
    QCOMPARE(JsonObject(changed)[QStringLiteral("notice")].toString(), notice);

    QVERIFY(Control<QPushButton>(main, "InitialScreenButton")->isVisible());
    QTest::mouseClick(Control<QPushButton>(main, "InitialScreenButton"), Qt::LeftButton);
    QCOMPARE(Control<QLineEdit>(main, "StartTimeBox")->text(), start);
    QVERIFY(Control<QPlainTextEdit>(main, "NoticeText")->isVisible()
        && Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible());
    QCOMPARE(Control<QPlainTextEdit>(main, "NoticeText")->toPlainText(), oldNotice);
    QTest::mouseClick(Control<ClickLabel>(main, "WaitBanner"), Qt::LeftButton);
    // The server sends CR LF line ends; the box holds the text as typed.
    QCOMPARE(Control<QPlainTextEdit>(main, "NoticeText")->toPlainText(), notice);
    QVERIFY(Control<QPlainTextEdit>(main, "NoticeText")->isVisible());

    // Every weekday but today's: the next start is on a later day, which
    // the schedule file does not tell yet.
    QString otherDays = QStringLiteral("1234567");
    otherDays.remove(QString::number(app.clock().Weekday()));
    QCOMPARE(otherDays.size(), 6);
    const QJsonObject later { { QStringLiteral("weekdays"), otherDays } };
    QCOMPARE(
        server.Admin("/settings", QJsonDocument(later).toJson(QJsonDocument::Compact).toStdString()).status,
        200L);
    QTest::mouseClick(Control<QPushButton>(main, "InitialScreenButton"), Qt::LeftButton);
    QCOMPARE(Control<QLineEdit>(main, "StartTimeBox")->text(), QStringLiteral("Not in service"));
    QVERIFY(app.c().schedule.NotInService);
    QCOMPARE(Control<QPlainTextEdit>(main, "NoticeText")->toPlainText(), notice);
}

void EndToEndTest::registrationSurvivesServerRestart()
{
    auto options = EndToEndOptions(Database());
    EndToEndInstallation app(options);
    QVERIFY2(app.server->ok(), app.server->error().c_str());
    QVERIFY(app.Start());
    const QString member = RegisterThroughTheScreen(app);
    QVERIFY(!member.isEmpty());

    // The same ports and member file: the installation's server root stays
    // right. The restart signal as long as a real server keeps it on.
    options.timing.restartPulse = server::ServerOptions {}.timing.restartPulse;
    options.port = app.server->get().PlayersPort();
    options.adminPort = app.server->get().AdminPort();
    app.StartServer(options);
    QVERIFY2(app.server->ok(), app.server->error().c_str());
    RunningServer& server = *app.server;
    QCOMPARE(server.State()[QStringLiteral("members")].toInt(), 1);
    // The nickname is still taken for anybody else.
    QVERIFY(RegisterOver(server, kNickname, "127.0.0.2").taken);

    MatchPlayer player(app.c());
    JoinAndPlay(app, server, player, Join::ByRestartSignal);
    if (QTest::currentTestFailed())
        return;
    // The join was admitted under the same member number, and the report
    // still knows the nickname, so the own row is marked.
    QCOMPARE(app.c().registration.MemberNumber, member);
    CheckResults(app, server, player, member);
}

void EndToEndTest::slowLinkHearsEveryCard_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("stallMs");
    QTest::newRow("steady, the least gap (0.7 s)") << 700 << 0;
    QTest::newRow("steady, 1.5 s between cards") << 1500 << 0;
    QTest::newRow("client stalled 6 s at card 10, the least gap") << 700 << 6000;
    QTest::newRow("client stalled 6 s at card 10, 3 s between cards") << 3000 << 6000;
}

// Over a link with 150 ms round trip and with cards that follow each other
// briskly (a 3 s pace, down to the least gap of 0.7 s between cards), the
// player waiting on the screen is taken in by the restart signal while the
// main window's timers still poll, and hears every card: the client starts
// each card's recording once, in the server's reading order, and sees how
// every card ended. The server waits for the client to come back from each
// card before it reads the next. A client that stalls for 6 s as card 10
// shows (its machine busy) holds the match at most 3 s beyond the gap; with
// the least gap the cards read meanwhile may pass it by, and it is in step
// again two cards later; with 3 s between cards it misses nothing.
void EndToEndTest::slowLinkHearsEveryCard()
{
    QFETCH(int, gapMs);
    QFETCH(int, stallMs);
    auto options = EndToEndOptions(Database());
    options.timing.pace = 3s;
    options.timing.gap = std::chrono::milliseconds(gapMs);
    options.timing.restartPulse = server::ServerOptions {}.timing.restartPulse;
    QStringList held; // the server's lines of cards that waited beyond the gap
    options.eventLog = [&held](const std::string& line) {
        if (line.find(" held=") != std::string::npos)
            held << QString::fromStdString(line);
    };
    EndToEndInstallation app(options, 150ms);
    QVERIFY2(app.server->ok(), app.server->error().c_str());
    QVERIFY(app.Start());
    RunningServer& server = *app.server;
    const QString member = RegisterThroughTheScreen(app);
    QVERIFY(!member.isEmpty());

    MatchPlayer player(app.c());
    if (stallMs > 0)
        player.onCard = [&](int ordinal) {
            if (ordinal == 10)
                app.clock().Pass(std::chrono::milliseconds(stallMs));
        };
    JoinAndPlay(app, server, player, Join::ByRestartSignal);
    if (QTest::currentTestFailed())
        return;
    const std::set<int> mayMiss = stallMs > 0 && gapMs < 3000 ? std::set<int> { 11, 12 } : std::set<int> {};
    if (mayMiss.empty())
        CheckResults(app, server, player, member);

    // The recordings of the server's reading order, and those the client
    // started; the cards that passed during a stall taken out of both.
    QStringList expected;
    QStringList passed;
    for (const auto& value : server.State()[QStringLiteral("takes")].toArray()) {
        const QJsonObject take = value.toObject();
        const int card = take[QStringLiteral("card")].toInt();
        const QString recording
            = card == 1 ? QStringLiteral("rcod.mp3") : QStringLiteral("rcod%1.mp3").arg(card);
        (mayMiss.count(take[QStringLiteral("ordinal")].toInt()) ? passed : expected) << recording;
    }
    QCOMPARE(expected.size() + passed.size(), 44);
    QStringList started;
    for (const QString& call : app.t.player->calls)
        if (call.startsWith(QLatin1String("url ")) && !passed.contains(call.section(QLatin1Char('/'), -1)))
            started << call.section(QLatin1Char('/'), -1);
    QCOMPARE(started, expected);
    for (int ordinal = 1; ordinal <= 44; ++ordinal)
        QVERIFY2(mayMiss.count(ordinal) || player.outcomes.count(ordinal),
            qPrintable(QStringLiteral("no outcome for ordinal %1").arg(ordinal)));

    // The stall held the card after it, never longer than the cap.
    server.get().FlushLog();
    for (const QString& line : held) {
        const int ms = line.section(QStringLiteral("held="), 1).section(QStringLiteral("ms"), 0, 0).toInt();
        QVERIFY2(ms <= std::chrono::milliseconds(server::Match::kHoldBeyondGap).count(), qPrintable(line));
    }
    if (stallMs > 0)
        QVERIFY2(
            !held.filter(QStringLiteral(" card=11 ")).isEmpty(), qPrintable(held.join(QLatin1Char('\n'))));
}

TSUKIKAGE_TEST_MAIN_1080(EndToEndTest)
#include "test_endtoend.moc"
