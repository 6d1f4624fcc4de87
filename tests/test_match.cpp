// Whole matches against a scripted group server: the entry, the reading and
// taking loop card by card with real presses on the board, the early ends
// and the results screen.
#include "app/Startup.h"
#include "core/Client.h"
#include "core/StateFile.h"
#include "match/Entry.h"
#include "match/InitialScreen.h"
#include "match/ReadingAudio.h"
#include "match/ReadingLoop.h"
#include "match/ServerWatch.h"
#include "net/ServerTextCodec.h"
#include "record/RecordWindow.h"
#include "schedule/Schedule.h"
#include "screens/CompactWindow.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/ResultsWindow.h"
#include "screens/SplashWindow.h"
#include "support/ClientFixture.h"
#include "support/Controls.h"
#include "support/Installation.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include <atomic>
#include <mutex>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

enum class Press { None, Right, WrongThenRight };

// What the server answers while one card is in play, and what the player does.
struct CardPlan {
    int counter = 0; // "nbr.txt"
    Press press = Press::None;
    std::vector<std::string> claims { "1" }; // "busy2/count.php" in turn, the last repeating
    std::vector<std::string> taken { "0" }; // "busy2/count.dat" in turn, the last repeating
    std::vector<std::string> go { "" }; // "001.txt" in turn, the last repeating
    bool takenAfterPresses = false; // "busy2/count.dat" answers 1 once the presses are done
};

// The server side of a match. The card in play follows the client's card
// ends: each "kaijou.txt" after the entry's two moves on to the next plan.
class MatchScript {
public:
    explicit MatchScript(std::vector<CardPlan> plans)
        : plans_(std::move(plans))
    {
    }

    void Install(ScriptedServer& server)
    {
        server.SetCallback("/kaijou.txt", [this](const auto&) {
            std::lock_guard lock(mutex_);
            ++venueRequests_;
            return Text(venue_);
        });
        server.SetCallback("/nbr.txt", [this](const auto&) {
            std::lock_guard lock(mutex_);
            return Text(std::to_string(Plan().counter));
        });
        server.SetCallback("/001.txt", [this](const auto&) {
            std::lock_guard lock(mutex_);
            if (venueRequests_ < 2)
                return Text("go");
            return Text(Next(Plan().go, goAnswered_[Index()]));
        });
        server.SetCallback("/busy2/count.php", [this](const auto&) {
            std::lock_guard lock(mutex_);
            return Text(Next(Plan().claims, claimsAnswered_[Index()]));
        });
        server.SetCallback("/busy2/count.dat", [this](const auto&) {
            std::lock_guard lock(mutex_);
            if (Plan().takenAfterPresses)
                return Text(pressesDone_[Index()] ? "1" : "0");
            return Text(Next(Plan().taken, takenAnswered_[Index()]));
        });
    }

    void SetVenue(const std::string& venue)
    {
        std::lock_guard lock(mutex_);
        venue_ = venue;
    }
    void PressesDone(int index)
    {
        std::lock_guard lock(mutex_);
        pressesDone_[index] = true;
    }
    const std::vector<CardPlan>& Plans() const { return plans_; }

private:
    static ScriptedServer::Answer Text(const std::string& body)
    {
        ScriptedServer::Answer answer;
        answer.body = body;
        return answer;
    }
    static std::string Next(const std::vector<std::string>& answers, size_t& served)
    {
        const std::string& answer = answers[std::min(served, answers.size() - 1)];
        ++served;
        return answer;
    }
    size_t Index() const { return std::min<size_t>(std::max(venueRequests_ - 2, 0), plans_.size() - 1); }
    const CardPlan& Plan() const { return plans_[Index()]; }

    std::mutex mutex_;
    std::vector<CardPlan> plans_;
    int venueRequests_ = 0;
    std::string venue_;
    std::map<size_t, size_t> goAnswered_, claimsAnswered_, takenAnswered_;
    std::map<size_t, bool> pressesDone_;
};

// Slot i holds card i; the reading order begins with the special card 11.
std::string BoardList()
{
    std::string list = ",";
    for (int i = 1; i <= 44; ++i)
        list += std::to_string(i) + ",";
    return list;
}
std::string ReadingList()
{
    std::string list = ",11,";
    for (int i = 2; i <= 44; ++i)
        list += std::to_string(i == 11 ? 1 : i) + ",";
    return list;
}

const QString kPlayer = QStringLiteral("太郎");

// An installation of a registered player (member 01234) and its group
// server, started to the idle screen, on the test clock.
struct Fixture : ClientFixture {
    Fixture()
    {
        ServeIdleGroup(server);
        server.SetText("/jikoku.txt", "A");
        server.SetText("/rmt01/count.php", "");
        server.SetText("/rmt01/count.dat", "12,0.5,x");
        server.SetText("/kaijou.txt", "");
        server.SetText("/start.dat", "Onn");
        server.SetText("/saikoro.txt", BoardList());
        server.SetText("/saikoro2.txt", ReadingList());
        server.SetText("/001.txt", "go");
        server.SetText("//moji.txt", "1");
        server.SetText("/busy3/count.php", "");
        server.SetText("/yakuhuda.dat", "1");
        server.SetText("/report.txt",
            EncodeServerText(QStringLiteral("v05") + kPlayer + QStringLiteral("v03相手A")).toStdString());
        Start(QStringLiteral("01234"), kPlayer);
    }

    // The requests after the first one equal to `from`, in order.
    std::vector<std::string> TargetsFrom(const std::string& from) const
    {
        const auto targets = server.Targets();
        auto it = std::find(targets.begin(), targets.end(), from);
        return std::vector<std::string>(it, targets.end());
    }
};

// What the player sees of one card.
struct Seen {
    QString outcome; // TakeResultText once the card was decided
    QColor colour;
    bool effect = false; // SpecialCardEffect over the taken slot
    bool faultMark = false; // FaultMark shown
};

// Plays the plans' presses on the board as real mouse presses at the
// loop's first yield after a card comes up (the card's number goes into
// StatusLine then), and notes what the screen shows for each card.
class Player : public QObject {
public:
    Player(Fixture& f, MatchScript& script)
        : f_(f)
        , script_(script)
        , seen_(script.Plans().size())
    {
        MainWindow& main = f_.main();
        connect(Control<QLineEdit>(main, "StatusLine"), &QLineEdit::textChanged, this,
            [this](const QString& text) {
                if (!text.isEmpty())
                    QMetaObject::invokeMethod(
                        this, [this] { Look(); }, Qt::QueuedConnection);
            });
        // What the screen shows is noted as it changes.
        Control<QLineEdit>(main, "TakeResultText")->installEventFilter(this);
        Control<PictureBox>(main, "SpecialCardEffect")->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const int index = PlanOf(f_.c().match.CardNumber);
        if (event->type() != QEvent::Show || index < 0)
            return false;
        MainWindow& main = f_.main();
        if (watched == Control<PictureBox>(main, "SpecialCardEffect"))
            seen_[index].effect = true;
        // The card's outcome comes up in TakeResultText (hidden again as the next card starts).
        if (watched == Control<QLineEdit>(main, "TakeResultText") && seen_[index].outcome.isEmpty()) {
            seen_[index].outcome = Control<QLineEdit>(main, "TakeResultText")->text();
            seen_[index].colour = Control<QLineEdit>(main, "TakeResultText")->palette().color(QPalette::Text);
        }
        return false;
    }
    const std::vector<Seen>& SeenCards() const { return seen_; }
    std::function<void(int card)> onCardInPlay; // called once per card

private:
    int PlanOf(int cardNumber) const
    {
        const auto& plans = script_.Plans();
        for (size_t i = 0; i < plans.size(); ++i)
            if (plans[i].counter == cardNumber)
                return static_cast<int>(i);
        return -1;
    }

    int SlotOf(const QString& card) const
    {
        for (int slot = 1; slot <= 44; ++slot)
            if (f_.c().match.BoardCards[slot] == card)
                return slot;
        return 0;
    }

    void Look()
    {
        if (busy_)
            return;
        busy_ = true;
        const int index = PlanOf(f_.c().match.CardNumber);
        if (index >= 0) {
            if (!acted_.count(index)) {
                acted_.insert(index);
                if (onCardInPlay)
                    onCardInPlay(index);
                Act(index);
            }
        }
        busy_ = false;
    }

    void Act(int index)
    {
        const CardPlan& plan = script_.Plans()[index];
        MainWindow& main = f_.main();
        const int right = SlotOf(f_.c().match.CurrentCardCode);
        if (plan.press == Press::Right) {
            QTest::mousePress(Control<PictureBox>(main, "BoardSlots", right), Qt::LeftButton);
        } else if (plan.press == Press::WrongThenRight) {
            const int wrong = right == 1 ? 2 : 1;
            QTest::mousePress(Control<PictureBox>(main, "BoardSlots", wrong), Qt::RightButton);
            seen_[index].faultMark = Control<PictureBox>(main, "FaultMark")->pos()
                == Control<PictureBox>(main, "BoardSlots", wrong)->pos();
            // The fault's five seconds have passed: the right slot is a fault now.
            QTest::mousePress(Control<PictureBox>(main, "BoardSlots", right), Qt::LeftButton);
            seen_[index].faultMark = seen_[index].faultMark
                && Control<PictureBox>(main, "FaultMark")->pos()
                    == Control<PictureBox>(main, "BoardSlots", right)->pos()
                && Control<PictureBox>(main, "BoardSlots", right)->isVisible()
                && Control<PictureBox>(main, "FaultMark")->isHidden();
        }
        script_.PressesDone(index);
    }

    Fixture& f_;
    MatchScript& script_;
    bool busy_ = false;
    std::set<int> acted_;
    std::vector<Seen> seen_;
};

// Notes whether a widget was shown at any moment.
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        shown = shown || event->type() == QEvent::Show;
        return false;
    }
    bool shown = false;
};

int Count(const std::vector<std::string>& targets, const std::string& target)
{
    return static_cast<int>(std::count(targets.begin(), targets.end(), target));
}

} // namespace

class MatchTest : public QObject {
    Q_OBJECT

private slots:
    void wholeMatch();
    void timeOver_data();
    void timeOver();
    void silentServerEndsTheMatch();
    void entryRefusals_data();
    void entryRefusals();
    void secondJoinReturnsAtOnce();
    void serverAtRestEndsTheProgram();
    void shortCardListsKeepTheRest();
    void faceSets_data();
    void faceSets();
    void presses_data();
    void presses();
    void specialCardEffect_data();
    void specialCardEffect();
    void readingAudio();
    void signalAndCounterChangeTogether_data();
    void signalAndCounterChangeTogether();
    void goWaitHeldByNoTimer();
    void joinPutsTheRecordAway_data();
    void joinPutsTheRecordAway();
    void venueReadingAndOtherPrograms_data();
    void venueReadingAndOtherPrograms();
    void noReplayAfterItsCard();
};

// A match of five cards and a counter beyond 44, one behaviour per card.
void MatchTest::wholeMatch()
{
    Fixture f;
    QVERIFY(f.started);
    MatchScript script({
        { .counter = 1, .press = Press::Right, .claims = { "1" } }, // special card 11, own take
        { .counter = 2, .press = Press::Right, .claims = { "2" } }, // another player was first
        { .counter = 3, .press = Press::Right, .claims = { "0", "", "1" } }, // sent again until answered
        { .counter = 5, .takenAfterPresses = true }, // card 4 skipped; taken by someone else
        { .counter = 6, .press = Press::WrongThenRight, .takenAfterPresses = true },
        { .counter = 45 },
    });
    script.Install(f.server);
    script.SetVenue("remortdesu");
    Player player(f, script);
    bool card4Removed = false;
    player.onCardInPlay = [&](int index) {
        if (index == 3)
            card4Removed = Control<PictureBox>(f.main(), "BoardSlots", 4)->isHidden()
                && Control<PressLabel>(f.main(), "SlotLetters", 4)->isHidden();
    };
    f.server.ClearLog();

    QCOMPARE(JoinMatch(f.c()), JoinResult::Played);

    const std::vector<Seen>& seen = player.SeenCards();
    QCOMPARE(seen[0].outcome, QStringLiteral("あなたが取りました"));
    QCOMPARE(seen[0].colour, QColor(255, 0, 0));
    QVERIFY(seen[0].effect);
    QCOMPARE(seen[1].outcome, QStringLiteral("誰かが取りました"));
    QCOMPARE(seen[1].colour, QColor(0, 0, 0));
    QVERIFY(!seen[1].effect);
    QCOMPARE(seen[2].outcome, QStringLiteral("あなたが取りました"));
    QVERIFY(!seen[2].effect); // card 3 is no special card
    QCOMPARE(seen[3].outcome, QStringLiteral("誰かが取りました"));
    QVERIFY(card4Removed);
    QCOMPARE(seen[4].outcome, QStringLiteral("誰かが取りました"));
    QVERIFY(seen[4].faultMark);

    // Claims: one for card 1, one for card 2, three for card 3, none later.
    const auto targets = f.server.Targets();
    QCOMPARE(Count(targets, "/busy2/count.php"), 5);
    // The member number goes out digit by digit after each own take, in order.
    const std::vector<std::string> digits { "/nicka/mbrnbr1set0.php", "/nicka/mbrnbr2set1.php",
        "/nicka/mbrnbr3set2.php", "/nicka/mbrnbr4set3.php", "/nicka/mbrnbr5set4.php" };
    std::vector<std::string> digitRequests;
    for (const auto& target : targets)
        if (target.rfind("/nicka/", 0) == 0)
            digitRequests.push_back(target);
    std::vector<std::string> twice = digits;
    twice.insert(twice.end(), digits.begin(), digits.end());
    QCOMPARE(digitRequests, twice);
    const auto afterFirstTake = f.TargetsFrom("/busy2/count.php");
    QCOMPARE(std::vector<std::string>(afterFirstTake.begin() + 1, afterFirstTake.begin() + 6), digits);
    QCOMPARE(afterFirstTake[6], std::string("/yakuhuda.dat"));

    // The local reading of each card in play, in venue mode.
    const QString voices = f.folder.path() + QStringLiteral("/音声/");
    for (const char* card : { "b11", "b2", "b3", "b5", "b6" })
        QVERIFY2(f.t.sounds->commands.contains(QStringLiteral("play \"%1%2.mp3\"").arg(voices, card)), card);
    QVERIFY(!f.t.sounds->commands.contains(QStringLiteral("play \"%1b4.mp3\"").arg(voices)));

    // Match end: timers off, board gone, the results screen instead of the main one.
    MainWindow& main = f.main();
    QVERIFY(!main.TimerState(MainWindow::Timer::ReadingSignal).isActive()
        && !main.TimerState(MainWindow::Timer::SharedImageKey).isActive()
        && !main.TimerState(MainWindow::Timer::SharedImageShow).isActive()
        && !main.TimerState(MainWindow::Timer::StartWait).isActive());
    QCOMPARE(Control<QLineEdit>(main, "TakeResultText")->text(), QStringLiteral("お待ち下さい。"));
    QVERIFY(main.isHidden());
    QVERIFY(f.t->HasWindow<ResultsWindow>() && f.t->window<ResultsWindow>().isVisible());
    QVERIFY(f.c().match.MatchPhase == Phase::Match);
    QVERIFY(f.c().match.EntryAnnounced);
    QCOMPARE(Count(targets, "/busy3/count.php"), 1);
    // The list is filled as the results window becomes the active window.
    QCOMPARE(Count(targets, "/report.txt"), 0);
    QVERIFY(f.t.clock->RunUntil(
        [&] { return f.t->window<ResultsWindow>().isActiveWindow(); }, std::chrono::seconds(1)));
    QCOMPARE(f.server.CountOf("/report.txt"), 1);
    const QListWidget& list = *Control<QListWidget>(f.t->window<ResultsWindow>(), "ResultsList");
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.item(0)->text(), QStringLiteral("94太郎  05枚 あなた"));
    QCOMPARE(list.item(1)->text(), QStringLiteral("96相手A  03枚"));
    QVERIFY(!QFile::exists(f.folder.filePath(QStringLiteral("report.txt"))));

    // "閉じる": the idle main screen again.
    QTest::mouseClick(Control<QPushButton>(f.t->window<ResultsWindow>(), "CloseButton"), Qt::LeftButton);
    QVERIFY(f.c().match.MatchPhase == Phase::Initial);
    QVERIFY(f.t->window<ResultsWindow>().isHidden());
    QVERIFY(main.isVisible());
    QVERIFY(Control<QPlainTextEdit>(main, "NoticeText")->isVisible()
        && Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible()
        && Control<PictureBox>(main, "TitleArtwork")->isVisible());
    QVERIFY(Control<QLineEdit>(main, "TakeResultText")->isHidden()
        && Control<PressLabel>(main, "PlayerNameLabel")->isHidden());
    for (int i = 1; i <= 44; ++i)
        QVERIFY(Control<PictureBox>(main, "BoardSlots", i)->isHidden());
}

void MatchTest::timeOver_data()
{
    QTest::addColumn<bool>("inClaimWait");
    QTest::newRow("nogo as the card comes up") << false;
    QTest::newRow("nogo during the claim wait") << true;
}

// "nogo": back to the initial screen with "Time over です。"; the next join
// announces itself again.
void MatchTest::timeOver()
{
    QFETCH(bool, inClaimWait);
    Fixture f;
    QVERIFY(f.started);
    MatchScript script({ { .counter = 1,
        .go
        = inClaimWait ? std::vector<std::string> { "", "nogo" } : std::vector<std::string> { "nogo" } } });
    script.Install(f.server);
    Control<QLineEdit>(f.main(), "StartTimeBox")->show();
    f.server.ClearLog();

    QCOMPARE(JoinMatch(f.c()), JoinResult::Played);

    Client& c = f.c();
    MainWindow& main = f.main();
    QCOMPARE(f.server.CountOf("/busy2/count.dat") > 0, inClaimWait);
    QCOMPARE(Control<QLineEdit>(main, "StartTimeBox")->isHidden(), inClaimWait);
    QVERIFY(c.match.MatchPhase == Phase::Initial);
    QVERIFY(!c.match.EntryAnnounced);
    QVERIFY(main.TimerState(MainWindow::Timer::ReadingSignal).isActive()
        && main.TimerState(MainWindow::Timer::SharedImageKey).isActive()
        && main.TimerState(MainWindow::Timer::SharedImageShow).isActive()
        && main.TimerState(MainWindow::Timer::StartWait).isActive());
    QVERIFY(main.isVisible());
    QVERIFY(Control<PictureBox>(main, "TitleArtwork")->isVisible()
        && Control<QPlainTextEdit>(main, "NoticeText")->isVisible()
        && Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible());
    QVERIFY(Control<QLineEdit>(main, "StatusLine")->isHidden()
        && Control<PressLabel>(main, "PlayerNameLabel")->isHidden()
        && Control<QLineEdit>(main, "TakeResultText")->isHidden());
    for (int i = 1; i <= 44; ++i)
        QVERIFY(Control<PictureBox>(main, "BoardSlots", i)->isHidden());
    QCOMPARE(Control<QLineEdit>(main, "StartTimeBox")->text(), QStringLiteral("19:30:00"));
    QVERIFY(c.window<MessageWindow>().isVisible());
    QCOMPARE(Control<QLabel>(c.window<MessageWindow>(), "MessageLabel")->text(),
        QStringLiteral("Time over です。"));

    // The next join announces itself again with "busy3/count.php".
    f.server.SetText("/start.dat", "On");
    QCOMPARE(f.server.CountOf("/busy3/count.php"), 1);
    MatchScript again({ { .counter = 1, .go = { "nogo" } } });
    again.Install(f.server);
    f.server.SetText("/start.dat", "Onn");
    QCOMPARE(JoinMatch(c), JoinResult::Played);
    QCOMPARE(f.server.CountOf("/busy3/count.php"), 2);
}

// A server that stops answering in the middle of a card: the loop pauses
// between passes instead of spinning, and gives up once a minute has passed
// without an answer, with a message, back on the initial screen.
void MatchTest::silentServerEndsTheMatch()
{
    Fixture f;
    QVERIFY(f.started);
    MatchScript script({ { .counter = 1, .taken = { "0" } } });
    script.Install(f.server);
    Player player(f, script);
    size_t before = 0;
    std::chrono::nanoseconds silentFrom {};
    player.onCardInPlay = [&](int) {
        before = f.server.Requests().size();
        silentFrom = f.c().clock().Monotonic();
        f.server.SetUnresponsive(true);
    };

    QCOMPARE(JoinMatch(f.c()), JoinResult::Played);

    // Passes of two requests (the take count, the go signal) and a pause of
    // 10 hundredths each: 601 of them until more than kServerSilenceLimit
    // (60 s) has passed since the last answer, and the schedule fetched by
    // the return to the initial screen. A loop without the pause would make
    // tens of thousands.
    const auto silence = f.c().clock().Monotonic() - silentFrom;
    QVERIFY2(silence > kServerSilenceLimit && silence < kServerSilenceLimit + std::chrono::milliseconds(200),
        qPrintable(QString::number(silence.count())));
    QCOMPARE(f.server.Requests().size() - before, size_t(2 * 601 + 1));
    QVERIFY(f.c().match.MatchPhase == Phase::Initial);
    QVERIFY(f.c().window<MessageWindow>().isVisible());
    QCOMPARE(Control<QLabel>(f.c().window<MessageWindow>(), "MessageLabel")->text(),
        QString::fromUtf8(kServerSilentMessage));
    QVERIFY(Control<PictureBox>(f.main(), "TitleArtwork")->isVisible());
}

void MatchTest::entryRefusals_data()
{
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QString>("sessionLabel");
    QTest::addColumn<QString>("schedule");
    QTest::addColumn<QString>("participants");
    QTest::addColumn<QByteArray>("memberField");
    QTest::addColumn<QString>("startFlag");
    QTest::addColumn<QString>("message"); // empty: admitted (and stops at the start flag)
    QTest::addColumn<int>("result");

    const int refused = int(JoinResult::Refused);
    const int notOpen = int(JoinResult::NotOpen);
    const QString notThis = QString::fromUtf8(kNotThisSession);
    QTest::newRow("own session") << "g1"
                                 << "A"
                                 << "19:30:00"
                                 << "12" << QByteArray("01234") << "On"
                                 << "" << notOpen;
    QTest::newRow("another group's session") << "g1"
                                             << "B"
                                             << "19:30:00"
                                             << "12" << QByteArray("01234") << "On" << notThis << refused;
    QTest::newRow("all admits every group") << "g1"
                                            << "all"
                                            << "19:30:00"
                                            << "12" << QByteArray("01234") << "On"
                                            << "" << notOpen;
    QTest::newRow("line_me is admitted to any session") << "line_me"
                                                        << "B"
                                                        << "19:30:00"
                                                        << "12" << QByteArray("01234") << "On"
                                                        << "" << notOpen;
    QTest::newRow("server being prepared")
        << "g1"
        << "A"
        << "Not in service"
        << "12" << QByteArray("01234") << "On" << QString::fromUtf8(kInPreparation) << refused;
    QTest::newRow("499 participants pass") << "g1"
                                           << "A"
                                           << "19:30:00"
                                           << " 499 ,x" << QByteArray("01234") << "On"
                                           << "" << notOpen;
    QTest::newRow("500 participants are too many")
        << "g1"
        << "A"
        << "19:30:00"
        << "500,x" << QByteArray("01234") << "On" << QString::fromUtf8(kTooManyPlayers) << refused;
    QTest::newRow("unregistered member field")
        << "g1"
        << "A"
        << "19:30:00"
        << "12" << QByteArray("iiiii") << "On" << QString::fromUtf8(kBadNickname) << refused;
    QTest::newRow("blank member field")
        << "g1"
        << "A"
        << "19:30:00"
        << "12" << QByteArray("     ") << "On" << QString::fromUtf8(kBadNickname) << refused;
    QTest::newRow("start flag Onn goes on") << "g1"
                                            << "A"
                                            << "19:30:00"
                                            << "12" << QByteArray("01234") << "xOnnx"
                                            << "" << int(JoinResult::Played);
}

void MatchTest::entryRefusals()
{
    QFETCH(QString, groupId);
    QFETCH(QString, sessionLabel);
    QFETCH(QString, schedule);
    QFETCH(QString, participants);
    QFETCH(QByteArray, memberField);
    QFETCH(QString, startFlag);
    QFETCH(QString, message);
    QFETCH(int, result);
    Fixture f;
    QVERIFY(f.started);
    Client& c = f.c();
    MainWindow& main = f.main();
    c.session.GroupId = groupId;
    f.server.SetText("/jikoku.txt", sessionLabel.toStdString());
    f.server.SetText("/rmt01/count.dat", participants.toStdString());
    {
        QFile file(c.StateFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(800));
        file.write(memberField);
    }
    f.server.SetText("/start.dat", startFlag.toStdString());
    MatchScript script({ { .counter = 1, .go = { "nogo" } } });
    script.Install(f.server);
    f.t->window<SplashWindow>().show();
    SetMainTimers(main, false); // the start wait would fetch the schedule again
    SetStartTime(c, schedule);

    QCOMPARE(int(JoinMatch(c)), result);

    QCOMPARE(f.t.dialogs->messages, message.isEmpty() ? QStringList() : QStringList { message });
    QCOMPARE(f.t.dialogs->endCount, 0);
    if (message == QString::fromUtf8(kBadNickname))
        QVERIFY(Control<PressLabel>(main, "RegistrationPrompt")->isVisible()
            && Control<PictureBox>(main, "RegistrationPanel")->isVisible());
    if (message == QString::fromUtf8(kNotThisSession))
        QVERIFY(f.t->window<SplashWindow>().isHidden());
    if (groupId == QLatin1String("line_me"))
        QCOMPARE(c.session.GroupSessionLabel, sessionLabel);
    if (result == int(JoinResult::NotOpen)) {
        // The name stays on the screen; nothing of the match was fetched.
        QCOMPARE(Control<PressLabel>(main, "PlayerNameLabel")->text(),
            QStringLiteral("あなたの名前は \n太郎 です"));
        QVERIFY(Control<PressLabel>(main, "PlayerNameLabel")->isVisible()
            && Control<QPushButton>(main, "JoinButton")->isHidden());
        QCOMPARE(f.server.CountOf("/saikoro.txt"), 0);
    }
    QVERIFY(!c.match.EntryRunning);
}

// The restart signal, the notice close and the shared picture can each start
// a join while one waits for the start: the second returns at once.
void MatchTest::secondJoinReturnsAtOnce()
{
    Fixture f;
    QVERIFY(f.started);
    MatchScript script({ { .counter = 1, .go = { "nogo" } } });
    script.Install(f.server);
    // Runs at the entry's first wait.
    std::vector<JoinResult> nested;
    QTimer::singleShot(0, [&] { nested.push_back(JoinMatch(f.c())); });

    QCOMPARE(JoinMatch(f.c()), JoinResult::Played);
    QCOMPARE(nested, std::vector<JoinResult> { JoinResult::AlreadyRunning });
    QCOMPARE(f.server.CountOf("/rmt01/count.php"), 1);
    QVERIFY(!f.c().match.EntryRunning);
}

// A server at rest ends the client after two seconds of its message.
void MatchTest::serverAtRestEndsTheProgram()
{
    Fixture f;
    QVERIFY(f.started);
    f.server.SetText("//rest.txt", " 1\r\n");
    f.server.ClearLog();
    const auto before = f.c().clock().Monotonic();
    QCOMPARE(JoinMatch(f.c()), JoinResult::Refused);
    QVERIFY(f.c().clock().Monotonic() - before >= std::chrono::seconds(2));
    QCOMPARE(f.t.dialogs->endCount, 1);
    QCOMPARE(f.t.dialogs->lastExitStatus, kExitNormal);
    QVERIFY(f.c().window<MessageWindow>().isVisible());
    QCOMPARE(Control<QLabel>(f.c().window<MessageWindow>(), "MessageLabel")->text(),
        QStringLiteral("現在の時間、サーバーが無効です。"));
    QCOMPARE(f.server.CountOf("/jikoku.txt"), 0);
}

// A list with fewer than 44 fields fills what it has; one of fewer than 21
// characters changes nothing.
void MatchTest::shortCardListsKeepTheRest()
{
    Fixture f;
    QVERIFY(f.started);
    Client& c = f.c();
    for (int i = 1; i <= 44; ++i)
        c.match.BoardCards[i] = c.match.ReadingOrder[i] = QStringLiteral("old");
    f.server.SetText("/saikoro.txt", ",1,2,3,4,5,6,7,8,9,10"); // nine comma-ended fields
    f.server.SetText("/saikoro2.txt", ",1,2,3,4,5,6,7,8,");
    MatchScript script({ { .counter = 1, .go = { "nogo" } } });
    script.Install(f.server);

    QCOMPARE(JoinMatch(c), JoinResult::Played);
    for (int i = 1; i <= 9; ++i)
        QCOMPARE(c.match.BoardCards[i], QString::number(i));
    QCOMPARE(c.match.BoardCards[10], QStringLiteral("old"));
    QCOMPARE(c.match.ReadingOrder[1], QStringLiteral("old"));
}

void MatchTest::faceSets_data()
{
    QTest::addColumn<QString>("faceMode");
    QTest::addColumn<QString>("shown"); // which picture slot 1 shows: "e", "plain" or "none"
    QTest::newRow("1: the e.jpg faces") << "1"
                                        << "e";
    QTest::newRow("0: the plain faces") << "0"
                                        << "plain";
    QTest::newRow("empty: the plain faces") << ""
                                            << "plain";
    QTest::newRow("not a number: the plain faces") << "x1"
                                                   << "plain";
    QTest::newRow("2: no faces") << "2"
                                 << "none";
}

// The board as the match begins: every slot framed and shown, the faces of
// the face set the server names; a card number that is no plain number
// loads no file.
void MatchTest::faceSets()
{
    QFETCH(QString, faceMode);
    QFETCH(QString, shown);
    Fixture f;
    QVERIFY(f.started);
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(20, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const QString pictures = f.folder.filePath(QStringLiteral("イメージ/"));
    QVERIFY(red.save(pictures + QStringLiteral("1e.jpg")));
    QVERIFY(blue.save(pictures + QStringLiteral("1.jpg")));
    QVERIFY(blue.save(f.folder.filePath(QStringLiteral("secret.jpg"))));
    f.server.SetText("//moji.txt", faceMode.toStdString());
    std::string board = BoardList();
    board.replace(board.find(",2,"), 3, ",../secret,");
    f.server.SetText("/saikoro.txt", board);
    bool checked = false;
    MatchScript script({ { .counter = 1, .takenAfterPresses = true }, { .counter = 45 } });
    script.Install(f.server);
    Player player(f, script);
    player.onCardInPlay = [&](int) {
        MainWindow& main = f.main();
        for (int i = 1; i <= 44; ++i)
            QVERIFY(Control<PictureBox>(main, "BoardSlots", i)->isVisible()
                && Control<PressLabel>(main, "SlotLetters", i)->isHidden());
        const QImage image = Control<PictureBox>(main, "BoardSlots", 1)->pixmap().toImage();
        if (shown == QLatin1String("none")) {
            QVERIFY(!Control<PictureBox>(main, "BoardSlots", 1)->HasPicture());
        } else {
            QVERIFY(Control<PictureBox>(main, "BoardSlots", 1)->HasPicture());
            const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
            QVERIFY(shown == QLatin1String("e") ? centre.red() > 200 : centre.blue() > 200);
        }
        QVERIFY(!Control<PictureBox>(main, "BoardSlots", 2)->HasPicture());
        QVERIFY(Control<PictureBox>(main, "TitleArtwork")->isHidden()
            && Control<QLabel>(main, "TitleLabel")->isHidden()
            && Control<QLineEdit>(main, "StatusLine")->isHidden());
        checked = true;
    };
    QCOMPARE(JoinMatch(f.c()), JoinResult::Played);
    QVERIFY(checked);
}

void MatchTest::presses_data()
{
    QTest::addColumn<int>("cardNumber"); // card in play; 0: before the first card
    QTest::addColumn<QList<int>>("pressed"); // pressed in this order
    QTest::addColumn<int>("claimPending");
    QTest::addColumn<int>("faultMarkAt"); // slot the fault mark was last moved to, 0: none
    QTest::addColumn<QList<int>>("hidden"); // slots taken off the board

    // Card 7 is in play and lies in slot 7.
    QTest::newRow("the right slot claims the card") << 7 << QList<int> { 7 } << 1 << 0 << QList<int> { 7 };
    QTest::newRow("a wrong slot is a fault") << 7 << QList<int> { 3 } << 0 << 3 << QList<int> {};
    QTest::newRow("after a fault the right slot is a fault too")
        << 7 << QList<int> { 3, 7 } << 0 << 7 << QList<int> {};
    QTest::newRow("a wrong press after a right one withdraws the claim")
        << 7 << QList<int> { 7, 3 } << 0 << 3 << QList<int> { 7 };
    QTest::newRow("before the first card every press is a fault")
        << 0 << QList<int> { 7 } << 0 << 7 << QList<int> {};
}

// Presses of the mouse on the board during a match.
void MatchTest::presses()
{
    QFETCH(int, cardNumber);
    QFETCH(QList<int>, pressed);
    QFETCH(int, claimPending);
    QFETCH(int, faultMarkAt);
    QFETCH(QList<int>, hidden);
    Fixture f;
    QVERIFY(f.started);
    Client& c = f.c();
    MainWindow& main = f.main();
    for (int i = 1; i <= 44; ++i) {
        c.match.BoardCards[i] = QString::number(i);
        Control<PictureBox>(main, "BoardSlots", i)->show();
        Control<PressLabel>(main, "SlotLetters", i)->show();
    }
    c.match.MatchPhase = Phase::Match;
    c.match.CardNumber = cardNumber;
    c.match.CurrentCardCode = cardNumber == 0 ? QString() : QStringLiteral("7");
    c.match.FaultCardNumber = 0;
    SetMainTimers(main, false); // as during a match
    f.server.ClearLog();

    ShowWatcher markWatcher(Control<PictureBox>(main, "FaultMark"));
    for (int slot : pressed) {
        const auto before = c.clock().Monotonic();
        QTest::mousePress(Control<PictureBox>(main, "BoardSlots", slot), Qt::RightButton);
        const bool fault = Control<PictureBox>(main, "FaultMark")->pos()
                == Control<PictureBox>(main, "BoardSlots", slot)->pos()
            && faultMarkAt != 0;
        if (fault && slot == faultMarkAt)
            QVERIFY(c.clock().Monotonic() - before > std::chrono::seconds(5));
    }

    QCOMPARE(c.match.ClaimPending, claimPending);
    QCOMPARE(markWatcher.shown, faultMarkAt != 0);
    QVERIFY(Control<PictureBox>(main, "FaultMark")->isHidden());
    if (faultMarkAt != 0) {
        QCOMPARE(Control<PictureBox>(main, "FaultMark")->pos(),
            Control<PictureBox>(main, "BoardSlots", faultMarkAt)->pos());
        QCOMPARE(c.match.FaultCardNumber, cardNumber);
    }
    for (int i = 1; i <= 44; ++i) {
        QCOMPARE(Control<PictureBox>(main, "BoardSlots", i)->isHidden(), hidden.contains(i));
        QCOMPARE(Control<PressLabel>(main, "SlotLetters", i)->isHidden(), hidden.contains(i));
    }
    if (hidden.contains(7))
        QCOMPARE(c.match.ClaimedSlot, 7);
    // A press sends nothing: the reading loop sends the claim.
    QVERIFY(f.server.Targets().empty());
}

void MatchTest::specialCardEffect_data()
{
    QTest::addColumn<QString>("card"); // read first, lying in slot 1
    QTest::addColumn<QString>("flag"); // "yakuhuda.dat"
    QTest::addColumn<bool>("effect");
    QTest::newRow("11 with the flag on") << "11"
                                         << "1" << true;
    QTest::newRow("36 with the flag on") << "36"
                                         << "1" << true;
    QTest::newRow("11 listed as 011") << "011"
                                      << "1" << false;
    QTest::newRow("11 with the flag off") << "11"
                                          << "0" << false;
    QTest::newRow("flag not a number") << "11"
                                       << "x" << false;
    QTest::newRow("12 is no special card") << "12"
                                           << "1" << false;
}

// The effect picture over the slot of a special card the player took.
void MatchTest::specialCardEffect()
{
    QFETCH(QString, card);
    QFETCH(QString, flag);
    QFETCH(bool, effect);
    Fixture f;
    QVERIFY(f.started);
    std::string board = "," + card.toStdString() + ",";
    for (int i = 2; i <= 44; ++i)
        board += std::to_string(100 + i) + ",";
    f.server.SetText("/saikoro.txt", board);
    f.server.SetText("/saikoro2.txt", board);
    f.server.SetText("/yakuhuda.dat", flag.toStdString());
    MatchScript script({ { .counter = 1, .press = Press::Right, .claims = { "1" } }, { .counter = 45 } });
    script.Install(f.server);
    Player player(f, script);
    QCOMPARE(JoinMatch(f.c()), JoinResult::Played);
    QCOMPARE(player.SeenCards()[0].outcome, QStringLiteral("あなたが取りました"));
    QCOMPARE(player.SeenCards()[0].effect, effect);
    QCOMPARE(Control<PictureBox>(f.main(), "SpecialCardEffect")->pos(),
        effect ? Control<PictureBox>(f.main(), "BoardSlots", 1)->pos()
               : Control<PictureBox>(f.main(), "SpecialCardEffect")->pos());
    QVERIFY(Control<PictureBox>(f.main(), "SpecialCardEffect")->isHidden());
}

// The reader's recording follows the server's signal, each change once.
void MatchTest::readingAudio()
{
    ScriptedServer server;
    auto t = MakeTestClient({ .server = &server });
    Client& c = *t;
    c.match.ReadingCode = c.match.LastReadingCode = QStringLiteral("no");
    const QString root = QString::fromStdString(server.Root());
    const QStringList start
        = { QStringLiteral("stop"), QStringLiteral("autostart 0"), QStringLiteral("volume 80") };
    struct Step {
        const char* signal;
        QStringList calls;
    };
    const Step steps[] = {
        { "no", {} },
        { "1",
            start
                + QStringList { QStringLiteral("url ") + root + QStringLiteral("freeOne/rcod.mp3"),
                    QStringLiteral("play") } },
        { "1", {} },
        { "2",
            start
                + QStringList { QStringLiteral("url ") + root + QStringLiteral("freeOne/rcod2.mp3"),
                    QStringLiteral("play") } },
        { " 2", {} },
        { "no", { QStringLiteral("stop") } },
        { "0", { QStringLiteral("stop") } }, // sorts before "1": silence
        { "10",
            start
                + QStringList { QStringLiteral("url ") + root + QStringLiteral("freeOne/rcod10.mp3"),
                    QStringLiteral("play") } },
    };
    for (const Step& step : steps) {
        server.SetText("/busyvoice/count.dat", step.signal);
        t.player->calls.clear();
        ReadingAudioStep(c, 20);
        QCOMPARE(t.player->calls, step.calls);
    }
    // A signal that cannot be fetched keeps the last one: nothing changes.
    server.SetUnresponsive(true);
    t.player->calls.clear();
    ReadingAudioStep(c, 20);
    QVERIFY(t.player->calls.isEmpty());
    QCOMPARE(c.match.ReadingSignal, QStringLiteral("10"));
}

void MatchTest::signalAndCounterChangeTogether_data()
{
    QTest::addColumn<bool>("betweenTheReads");
    QTest::newRow("just before the signal poll") << false;
    QTest::newRow("between the signal poll and the counter read") << true;
}

// A server that changes the reading signal and the counter in one instant.
// Whether that instant falls just before a counter-wait pass's signal poll
// or between the poll and the pass's counter read, every card's recording
// is started once, before the card's claim wait: after the counter has
// moved, the signal is read once more.
void MatchTest::signalAndCounterChangeTogether()
{
    QFETCH(bool, betweenTheReads);
    Fixture f;
    QVERIFY(f.started);
    // Cards read 1st to 3rd (11, 2 and 3), then the counter beyond 44. Each
    // card changes at the third signal poll of its counter wait; another
    // player takes it at once, which silences the reader.
    struct Server {
        std::mutex mutex;
        int ordinal = 0;
        std::string signal = "no";
        int polls = 0;
        bool changed = false;
        void Change()
        {
            static const char* const readings[] = { "11", "2", "3" };
            signal = ordinal < 3 ? readings[ordinal] : "no";
            ordinal = ordinal < 3 ? ordinal + 1 : 45;
            changed = true;
        }
    } s;
    auto text = [](const std::string& body) {
        ScriptedServer::Answer answer;
        answer.body = body;
        return answer;
    };
    f.server.SetCallback("/busyvoice/count.dat", [&](const auto&) {
        std::lock_guard lock(s.mutex);
        if (++s.polls == 3 && !s.changed && !betweenTheReads)
            s.Change();
        return text(s.signal);
    });
    f.server.SetCallback("/nbr.txt", [&](const auto&) {
        std::lock_guard lock(s.mutex);
        if (s.polls >= 3 && !s.changed && betweenTheReads)
            s.Change();
        return text(std::to_string(s.ordinal));
    });
    f.server.SetCallback("/busy2/count.dat", [&](const auto&) {
        std::lock_guard lock(s.mutex);
        s.signal = "no";
        s.polls = 0;
        s.changed = false;
        return text("1");
    });
    f.t.player->calls.clear();
    f.server.ClearLog();

    QCOMPARE(JoinMatch(f.c()), JoinResult::Played);

    const QString root = QString::fromStdString(f.server.Root()) + QStringLiteral("freeOne/");
    QCOMPARE(f.t.player->calls.filter(QStringLiteral("url ")),
        (QStringList { QStringLiteral("url ") + root + QStringLiteral("rcod11.mp3"),
            QStringLiteral("url ") + root + QStringLiteral("rcod2.mp3"),
            QStringLiteral("url ") + root + QStringLiteral("rcod3.mp3") }));
    // Each card's counter read that found the card is followed by one more
    // signal read, the match end's by none.
    const auto targets = f.server.Targets();
    int cards = 0;
    for (size_t i = 0; i + 1 < targets.size(); ++i) {
        if (targets[i] != "/nbr.txt" || targets[i + 1] == "/nbr.txt")
            continue;
        if (i + 2 < targets.size() && targets[i + 1] == "/busyvoice/count.dat"
            && targets[i + 2] != "/nbr.txt")
            ++cards;
    }
    QCOMPARE(cards, 3);
}

// The main window's timers stay on while a player joins, until the board is
// laid out. Over a slow link their handlers (the shared picture's polls, the
// reading timer starting a recording) must not hold the join's waits for
// "go" with waits of their own: the player must see "go" within about one
// round of the timers' requests, not seconds later (over a 150 ms round
// trip it once joined after the first cards).
void MatchTest::goWaitHeldByNoTimer()
{
    const auto roundTrip = std::chrono::milliseconds(150);
    Fixture f;
    QVERIFY(f.started);
    *f.t.roundTrip = roundTrip;
    // A shared picture's key that stays the same: the timers poll, nothing shows.
    f.server.SetText("/freeOne/gazou.dat", "no");
    std::mutex mutex;
    std::vector<std::chrono::nanoseconds> polls;
    int asked = 0;
    f.server.SetCallback("/001.txt", [&](const ScriptedServer::Request&) {
        const std::lock_guard lock(mutex);
        polls.push_back(f.t.clock->Monotonic());
        ScriptedServer::Answer answer;
        answer.body = ++asked <= 6 ? "wait" : "go";
        return answer;
    });
    // A late join: the reading signal names a new card at every poll, so
    // the reading timer starts a recording each time it ticks.
    int readings = 0;
    f.server.SetCallback("/busyvoice/count.dat", [&](const ScriptedServer::Request&) {
        const std::lock_guard lock(mutex);
        ScriptedServer::Answer answer;
        answer.body = std::to_string(2 + readings++ % 40);
        return answer;
    });
    f.server.SetText("/nbr.txt", "45");
    SetMainTimers(f.main(), true);

    JoinMatch(f.c());

    const std::lock_guard lock(mutex);
    QVERIFY(readings >= 2);
    QVERIFY(f.t.player->calls.filter(QStringLiteral("url ")).size() >= 2);
    QVERIFY(polls.size() >= 7);
    // Between two polls: the 10-hundredths wait and what the timers ask in
    // it (the reading signal, the restart signal and schedule, the picture's
    // key), each a round trip, and the poll's own round trip.
    const auto bound = std::chrono::milliseconds(100) + 6 * roundTrip;
    for (std::size_t i = 1; i < 7; ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(polls[i] - polls[i - 1]);
        QVERIFY2(gap <= bound,
            qPrintable(
                QStringLiteral("poll %1 came %2 ms after the one before").arg(i + 1).arg(gap.count())));
    }
}

void MatchTest::joinPutsTheRecordAway_data()
{
    QTest::addColumn<QString>("start"); // how the join starts
    QTest::addColumn<int>("result");
    QTest::newRow("the notice closed") << QStringLiteral("notice") << int(JoinResult::Played);
    QTest::newRow("the restart signal") << QStringLiteral("restart") << int(JoinResult::Played);
    QTest::newRow("a join refused: the button comes back")
        << QStringLiteral("refused") << int(JoinResult::Refused);
}

// The record window "成績" never lies over the board: a join closes it and
// hides its button before the join's first request, and the button stays
// hidden while the join waits for "go".
void MatchTest::joinPutsTheRecordAway()
{
    QFETCH(QString, start);
    QFETCH(int, result);
    Fixture f;
    QVERIFY(f.started);
    Client& c = f.c();
    MainWindow& main = f.main();
    MatchScript script(std::vector<CardPlan> { { .counter = 45 } });
    script.Install(f.server);
    if (start == QLatin1String("refused"))
        f.server.SetText("/jikoku.txt", "B");
    // "go" after two polls; what the screen shows at each poll is noted at
    // the wait's next yield.
    QObject context;
    bool buttonDuringGoWait = false;
    bool recordDuringGoWait = false;
    int goPolls = 0;
    std::mutex mutex;
    f.server.SetCallback("/001.txt", [&](const ScriptedServer::Request&) {
        const std::lock_guard lock(mutex);
        QMetaObject::invokeMethod(
            &context,
            [&] {
                buttonDuringGoWait
                    = buttonDuringGoWait || Control<QPushButton>(main, "RecordButton")->isVisible();
                recordDuringGoWait = recordDuringGoWait
                    || (c.HasWindow<RecordWindow>() && c.window<RecordWindow>().isVisible());
            },
            Qt::QueuedConnection);
        ScriptedServer::Answer answer;
        answer.body = ++goPolls <= 2 ? "" : "go";
        return answer;
    });
    // Requests of the join before the record went away.
    int requestsBeforeHidden = -1;
    struct HideNote : QObject {
        std::function<void()> note;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide && note)
                note();
            return false;
        }
    } hideNote;
    hideNote.note = [&] {
        if (requestsBeforeHidden < 0)
            requestsBeforeHidden = f.server.CountOf("//rest.txt");
    };
    Control<QPushButton>(main, "RecordButton")->installEventFilter(&hideNote);

    QVERIFY(Control<QPushButton>(main, "RecordButton")->isVisible());
    QTest::mouseClick(Control<QPushButton>(main, "RecordButton"), Qt::LeftButton);
    QVERIFY(c.HasWindow<RecordWindow>() && c.window<RecordWindow>().isVisible());
    f.server.ClearLog();

    JoinResult joined = JoinResult::AlreadyRunning;
    if (start == QLatin1String("notice")) {
        QTest::mouseClick(Control<ClickLabel>(main, "CloseNoticeLabel"), Qt::LeftButton);
        joined = JoinResult::Played; // CloseNotice joins as its last step
    } else if (start == QLatin1String("restart")) {
        RestartSession(c);
        joined = JoinResult::Played;
    } else {
        joined = JoinMatch(c);
    }
    QCOMPARE(int(joined), result);

    QCOMPARE(requestsBeforeHidden, 0);
    QVERIFY(c.window<RecordWindow>().isHidden());
    QCOMPARE(f.server.CountOf("//rest.txt"), 1);
    if (result == int(JoinResult::Played)) {
        QVERIFY(goPolls >= 3);
        QVERIFY(!buttonDuringGoWait);
        QVERIFY(!recordDuringGoWait);
    } else {
        // Still the idle screen: the record may be opened again.
        QVERIFY(Control<QPushButton>(main, "RecordButton")->isVisible());
    }
}

void MatchTest::venueReadingAndOtherPrograms_data()
{
    QTest::addColumn<bool>("compactWindow"); // else another program
    QTest::addColumn<bool>("readingGoesOn");
    QTest::newRow("another program and back") << false << true;
    QTest::newRow("the compact window and back") << true << false;
}

// In venue mode the card's local reading sounds from the card's start.
// The player looking at another program and coming back does not cut it;
// coming back from the compact window does, as the main screen becomes
// active again.
void MatchTest::venueReadingAndOtherPrograms()
{
    QFETCH(bool, compactWindow);
    QFETCH(bool, readingGoesOn);
    Fixture f;
    QVERIFY(f.started);
    MatchScript script({ { .counter = 1, .takenAfterPresses = true }, { .counter = 45 } });
    script.Install(f.server);
    script.SetVenue("remortdesu");
    Player player(f, script);
    MainWindow& main = f.main();
    const QString reading = f.folder.path() + QStringLiteral("/音声/b11.mp3");
    bool openBefore = false;
    bool openAfter = false;
    bool mainActiveAgain = false;
    player.onCardInPlay = [&](int index) {
        if (index != 0)
            return;
        openBefore = f.t.sounds->IsOpen(reading);
        const auto activate = [](QWidget& window) {
            window.activateWindow();
            for (int i = 0; i < 50 && !window.isActiveWindow(); ++i)
                QCoreApplication::processEvents();
            return window.isActiveWindow();
        };
        if (compactWindow) {
            QTest::mouseClick(Control<ClickPicture>(main, "CompactIcon"), Qt::LeftButton);
            QTest::mouseClick(
                Control<QPushButton>(f.t->window<CompactWindow>(), "BackButton"), Qt::LeftButton);
            mainActiveAgain = main.isVisible();
        } else {
            QVERIFY(activate(main));
            QWidget other;
            other.resize(200, 100);
            other.show();
            QVERIFY(activate(other));
            mainActiveAgain = activate(main);
        }
        openAfter = f.t.sounds->IsOpen(reading);
    };

    QCOMPARE(JoinMatch(f.c()), JoinResult::Played);
    QVERIFY(openBefore);
    QVERIFY(mainActiveAgain);
    QCOMPARE(openAfter, readingGoesOn);
    QCOMPARE(player.SeenCards()[0].outcome, QStringLiteral("誰かが取りました"));
}

// Each card's recording may be played again only while its card is in play:
// the player is told the card is over as its outcome comes up (before the
// outcome shows), and once more as the match ends.
void MatchTest::noReplayAfterItsCard()
{
    Fixture f;
    QVERIFY(f.started);
    MatchScript script({
        { .counter = 1, .press = Press::Right, .claims = { "1" } },
        { .counter = 2, .takenAfterPresses = true },
        { .counter = 3, .press = Press::Right, .claims = { "2" } },
        { .counter = 45 },
    });
    script.Install(f.server);
    // Silence until the board is laid out, then each card's own reading
    // signal from the end of the card before on (a card's end reads
    // "kaijou.txt").
    f.server.SetCallback("/busyvoice/count.dat", [&](const ScriptedServer::Request&) {
        const int venueReads = f.server.CountOf("/kaijou.txt");
        ScriptedServer::Answer answer;
        answer.body = venueReads < 2 ? "no" : std::to_string(10 + venueReads);
        return answer;
    });
    Player player(f, script);
    struct OutcomeNote : QObject {
        RecordingStreamPlayer* streamPlayer = nullptr;
        QStringList lastCallAtOutcome;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                lastCallAtOutcome << (streamPlayer->calls.isEmpty() ? QString() : streamPlayer->calls.last());
            return false;
        }
    } note;
    note.streamPlayer = f.t.player;
    Control<QLineEdit>(f.main(), "TakeResultText")->installEventFilter(&note);
    f.t.player->calls.clear();

    QCOMPARE(JoinMatch(f.c()), JoinResult::Played);

    const QStringList& calls = f.t.player->calls;
    QCOMPARE(note.lastCallAtOutcome.size(), 3);
    for (const QString& last : note.lastCallAtOutcome)
        QCOMPARE(last, QStringLiteral("end replays"));
    // Every recording started is followed by the end of its card before the
    // next one starts, and the match's end closes the last.
    qsizetype played = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i] == QLatin1String("play")) {
            QVERIFY2(played < 0, qPrintable(calls.join(QLatin1Char(','))));
            played = i;
        } else if (calls[i] == QLatin1String("end replays")) {
            played = -1;
        }
    }
    QCOMPARE(played, qsizetype(-1));
    QCOMPARE(calls.last(), QStringLiteral("end replays"));
    QVERIFY(calls.count(QStringLiteral("play")) >= 3);
}

TSUKIKAGE_TEST_MAIN_1080(MatchTest)

#include "test_match.moc"
