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

const QString kNickname = QStringLiteral("つきこ");
const QString kYouTook = QStringLiteral("あなたが取りました");
const QString kSomeoneTook = QStringLiteral("誰かが取りました");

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

QJsonObject AdminState(const RunningServer& server)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(server.AdminGet("/state").body)).object();
}

// The player presses the card in play on every odd card of the reading
// order, at the loop's first yield after the card comes up (its number goes
// into StatusLine then), and notes what the screen says about each card as it
// shows.
class Player : public QObject {
public:
    explicit Player(Client& c)
        : c_(c)
    {
        MainWindow& main = c_.mainWindow();
        connect(main.StatusLine, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!text.isEmpty())
                QMetaObject::invokeMethod(
                    this, [this] { Look(); }, Qt::QueuedConnection);
        });
        main.TakeResultText->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const MatchState& m = c_.match;
        if (event->type() == QEvent::Show && watched == c_.mainWindow().TakeResultText && m.CardNumber >= 1
            && m.CardNumber <= 44) {
            // After card 44 the same box says "お待ち下さい。": only the
            // outcomes count.
            const QString shown = c_.mainWindow().TakeResultText->text();
            if (shown == kYouTook || shown == kSomeoneTook)
                outcomes.emplace(m.CardNumber, shown);
        }
        return false;
    }

    static bool Presses(int ordinal) { return ordinal % 2 == 1; }

    // Called once per card as it shows, before any press.
    std::function<void(int)> onCard;
    std::map<int, QString> outcomes; // ordinal -> TakeResultText once the card was decided
    std::set<int> pressed; // ordinals pressed on the right slot
    QStringList problems; // what the player could not do

private:
    void Look()
    {
        const MatchState& m = c_.match;
        if (m.MatchPhase != Phase::Match || m.CardNumber < 1 || m.CardNumber > 44)
            return;
        MainWindow& main = c_.mainWindow();
        const int ordinal = m.CardNumber;
        if (onCard && shown_.insert(ordinal).second)
            onCard(ordinal);
        if (!Presses(ordinal) || looked_.count(ordinal))
            return;
        looked_.insert(ordinal);
        int slot = 0;
        for (int i = 1; i <= 44 && slot == 0; ++i)
            if (m.BoardCards[i] == m.CurrentCardCode)
                slot = i;
        if (slot == 0 || !main.BoardSlots[slot]->isVisible()) {
            problems << QStringLiteral("card %1 (ordinal %2) is not on the board")
                            .arg(m.CurrentCardCode)
                            .arg(ordinal);
            return;
        }
        pressed.insert(ordinal);
        QTest::mousePress(main.BoardSlots[slot], Qt::LeftButton);
    }

    Client& c_;
    std::set<int> looked_;
    std::set<int> shown_;
};

// The wall time of the test clock's now, for a server clock that starts
// with it.
std::chrono::system_clock::time_point WallTimeOf(const FakeClock& clock)
{
    const auto local = std::chrono::floor<std::chrono::seconds>(clock.LocalNow());
    const auto day = std::chrono::floor<std::chrono::days>(local);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss time(local - day);
    std::tm tm {};
    tm.tm_year = static_cast<int>(date.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    tm.tm_hour = static_cast<int>(time.hours().count());
    tm.tm_min = static_cast<int>(time.minutes().count());
    tm.tm_sec = static_cast<int>(time.seconds().count());
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// An unregistered installation prepared by tsukikage-prepare-state, a
// client started on it to the idle screen, and the group server it talks
// to, all on one test clock. Every fetch goes to the server for real, the
// date from the server's "/cgi-bin/json".
struct Installation {
    QTemporaryDir folder;
    QString stateFile;
    TestClient t;
    server::SteppedServerClock serverClock;
    std::unique_ptr<RunningServer> server;
    bool started = false;

    explicit Installation(const server::ServerOptions& options,
        std::chrono::milliseconds roundTrip = std::chrono::milliseconds(20))
        : t(MakeTestClient({ .roundTrip = roundTrip, .client = { .programFolder = folder.path() } }))
        , serverClock(WallTimeOf(*t.clock))
    {
        StartServer(options);
        if (!server->ok())
            return;
        stateFile = PrepareInstallation(
            folder.path(), QString::fromStdString(server->get().ServerRoot()), QStringLiteral("demo"));
        started = !stateFile.isEmpty() && SplashLoad(*t);
    }

    // A server (again) on the shared clock: its time follows the client's.
    void StartServer(const server::ServerOptions& options)
    {
        t.clock->SetCompanion({});
        server.reset();
        server = std::make_unique<RunningServer>(options, &serverClock);
        if (!server->ok())
            return;
        const auto clientOrigin = t.clock->Monotonic();
        const auto serverOrigin = serverClock.Now();
        t.clock->SetCompanion([this, clientOrigin, serverOrigin](std::chrono::nanoseconds now) {
            const auto next = server->AdvanceTo(serverOrigin + (now - clientOrigin));
            if (next == server::ServerClock::Steady::time_point::max())
                return std::chrono::nanoseconds::max();
            return clientOrigin + (next - serverOrigin);
        });
    }

    ~Installation() { t.clock->SetCompanion({}); }

    Client& c() { return *t; }
    MainWindow& main() { return t->mainWindow(); }
    FakeClock& clock() { return *t.clock; }
};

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
    // Closes the notice, types the nickname into NicknameInput and presses "登録";
    // the member number the client stored, or "" (with a failure) when
    // registration went wrong.
    QString RegisterThroughTheScreen(Installation& app);
    // Schedules the match; the client joins, by the notice or by the
    // session's restart signal, and plays the whole match with the player's
    // presses.
    enum class Join { ByNotice, ByRestartSignal };
    void JoinAndPlay(Installation& app, RunningServer& server, Player& player, Join join);
    // The results list against the server's record of takes and its report.
    void CheckResults(Installation& app, RunningServer& server, const Player& player, const QString& member);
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

QString EndToEndTest::RegisterThroughTheScreen(Installation& app)
{
    MainWindow& main = app.main();
    [&] {
        // The idle screen of a newcomer: the notice and the prompt, no input yet.
        QVERIFY(main.CloseNoticeLabel->isVisible() && main.RegistrationPrompt->isVisible());
        QVERIFY(main.NicknameInput->isHidden());
        QTest::mouseClick(main.CloseNoticeLabel, Qt::LeftButton);
        QVERIFY(main.NicknameInput->isVisible() && main.RegisterLabel->isVisible());
        // Japanese comes from an input method: its committed text.
        QTest::mouseClick(main.NicknameInput, Qt::LeftButton);
        QInputMethodEvent commit;
        commit.setCommitString(kNickname);
        QApplication::sendEvent(main.NicknameInput, &commit);
        QCOMPARE(main.NicknameInput->text(), kNickname);
        QTest::mouseClick(main.RegisterLabel, Qt::LeftButton);

        MessageWindow& window = app.t->messageWindow();
        QVERIFY(window.isVisible());
        QCOMPARE(window.MessageLabel->text(), QStringLiteral("ニックネーム登録が済みました。"));
        QVERIFY(window.OkButton->isVisible());
        QTest::mouseClick(window.OkButton, Qt::LeftButton);
        QVERIFY(window.isHidden());
        QVERIFY(main.NicknameInput->isHidden() && main.RegisterLabel->isHidden());
    }();
    if (QTest::currentTestFailed())
        return {};
    const auto record = ReadNicknameRecord(app.stateFile);
    if (!record.ok() || !record.value.registered)
        return {};
    return record.value.memberNumber;
}

void EndToEndTest::JoinAndPlay(Installation& app, RunningServer& server, Player& player, Join join)
{
    MainWindow& main = app.main();
    if (join == Join::ByNotice) {
        QVERIFY(main.InitialScreenButton->isVisible());
        QTest::mouseClick(main.InitialScreenButton, Qt::LeftButton); // "初期画面へ": the notice again
        QVERIFY(main.CloseNoticeLabel->isVisible());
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
        QTest::mouseClick(main.CloseNoticeLabel, Qt::LeftButton);
    } else {
        // The player waits on the screen; the session's opening raises the
        // restart signal, which StartWaitTimer sees and which takes the player in.
        // The signal stays on for a while after the join has begun.
        QVERIFY(main.StartWaitTimer.isActive());
        QCOMPARE(server.Admin("/start?in=3").status, 200L);
        QVERIFY(app.clock().RunUntil(
            [&] { return app.t->HasResultsWindow() && app.t->resultsWindow().isVisible(); }, 600s));
    }
    QVERIFY2(player.problems.isEmpty(), qPrintable(player.problems.join(QLatin1Char('\n'))));
    QCOMPARE(server.Text("nbr.txt"), std::string("45"));
    QVERIFY(main.isHidden());
    QVERIFY(app.t->HasResultsWindow() && app.t->resultsWindow().isVisible());
    // The results window fills its list as it becomes the active window.
    QVERIFY(app.clock().RunUntil([&] { return app.t->resultsWindow().isActiveWindow(); }, 1s));
}

void EndToEndTest::CheckResults(
    Installation& app, RunningServer& server, const Player& player, const QString& member)
{
    const QJsonObject state = AdminState(server);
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
    const QListWidget& list = *app.t->resultsWindow().ResultsList;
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
    for (const auto& value : AdminState(server)[QStringLiteral("takes")].toArray())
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
    Installation app(EndToEndOptions(Database()));
    QVERIFY2(app.server->ok(), app.server->error().c_str());
    QVERIFY(app.started);
    RunningServer& server = *app.server;

    const QString member = RegisterThroughTheScreen(app);
    QVERIFY(!member.isEmpty());
    QCOMPARE(app.c().registration.MemberNumber, member);
    QCOMPARE(AdminState(server)[QStringLiteral("members")].toInt(), 1);

    Player player(app.c());
    JoinAndPlay(app, server, player, Join::ByNotice);
    if (QTest::currentTestFailed())
        return;
    CheckResults(app, server, player, member);
    CheckStandings(server, member);

    // "閉じる": the idle screen again.
    QTest::mouseClick(app.t->resultsWindow().CloseButton, Qt::LeftButton);
    QVERIFY(app.t->resultsWindow().isHidden());
    QVERIFY(app.main().isVisible() && app.main().CloseNoticeLabel->isVisible());
}

// The organiser changes the notice and the schedule on the admin port; the
// registered player sees both on the idle screen. "初期画面へ" fetches the
// schedule again and opens the notice as it was loaded; a click on the
// message label reloads the notice from the server.
void EndToEndTest::organiserSettingsReachThePlayer()
{
    Installation app(EndToEndOptions(Database()));
    QVERIFY2(app.server->ok(), app.server->error().c_str());
    QVERIFY(app.started);
    RunningServer& server = *app.server;
    QVERIFY(!RegisterThroughTheScreen(app).isEmpty());
    MainWindow& main = app.main();
    const QString oldNotice = main.NoticeText->toPlainText();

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
    QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(changed.body))
                 .object()[QStringLiteral("notice")]
                 .toString(),
        notice);

    QVERIFY(main.InitialScreenButton->isVisible());
    QTest::mouseClick(main.InitialScreenButton, Qt::LeftButton);
    QCOMPARE(main.StartTimeBox->text(), start);
    QVERIFY(main.NoticeText->isVisible() && main.CloseNoticeLabel->isVisible());
    QCOMPARE(main.NoticeText->toPlainText(), oldNotice);
    QTest::mouseClick(main.WaitBanner, Qt::LeftButton);
    // The server sends CR LF line ends; the box holds the text as typed.
    QCOMPARE(main.NoticeText->toPlainText(), notice);
    QVERIFY(main.NoticeText->isVisible());

    // Every weekday but today's: the next start is on a later day, which
    // the schedule file does not tell yet.
    QString otherDays = QStringLiteral("1234567");
    otherDays.remove(QString::number(app.clock().Weekday()));
    QCOMPARE(otherDays.size(), 6);
    const QJsonObject later { { QStringLiteral("weekdays"), otherDays } };
    QCOMPARE(
        server.Admin("/settings", QJsonDocument(later).toJson(QJsonDocument::Compact).toStdString()).status,
        200L);
    QTest::mouseClick(main.InitialScreenButton, Qt::LeftButton);
    QCOMPARE(main.StartTimeBox->text(), QStringLiteral("Not in service"));
    QVERIFY(app.c().schedule.NotInService);
    QCOMPARE(main.NoticeText->toPlainText(), notice);
}

void EndToEndTest::registrationSurvivesServerRestart()
{
    auto options = EndToEndOptions(Database());
    Installation app(options);
    QVERIFY2(app.server->ok(), app.server->error().c_str());
    QVERIFY(app.started);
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
    QCOMPARE(AdminState(server)[QStringLiteral("members")].toInt(), 1);
    // The nickname is still taken for anybody else.
    QVERIFY(RegisterOver(server, kNickname, "127.0.0.2").taken);

    Player player(app.c());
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
    Installation app(options, 150ms);
    QVERIFY2(app.server->ok(), app.server->error().c_str());
    QVERIFY(app.started);
    RunningServer& server = *app.server;
    const QString member = RegisterThroughTheScreen(app);
    QVERIFY(!member.isEmpty());

    Player player(app.c());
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
    for (const auto& value : AdminState(server)[QStringLiteral("takes")].toArray()) {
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
