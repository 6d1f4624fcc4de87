// Around the match: closing the notice, the start wait on StartWaitTimer with the
// server's restart signal, and the picture the server pushes to all clients.
#include "app/Startup.h"
#include "core/Client.h"
#include "core/StateFile.h"
#include "net/ServerTextCodec.h"
#include "schedule/Schedule.h"
#include "screens/CompactWindow.h"
#include "screens/InfoScreens.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/Notices.h"
#include "sharedimage/SharedImage.h"
#include "support/ClientFixture.h"
#include "support/Controls.h"
#include "support/Installation.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

std::string Jpeg(const QColor& colour)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

// An installation and its group server at the idle screen; the join stops
// at the start flag ("On"), so a started join shows as "rmt01/count.php".
struct Fixture : ClientFixture {
    explicit Fixture(bool registered)
    {
        ServeIdleGroup(server);
        server.SetText("/jikoku.txt", "A");
        server.SetText("/rmt01/count.dat", "3");
        server.SetText("/start.dat", "On");
        if (!Start(registered ? QStringLiteral("00007") : QString(), QStringLiteral("花子")))
            return;
        // The tests drive the timers' work themselves.
        SetMainTimers(t->window<MainWindow>(), false);
    }

    bool Joined() const { return server.CountOf("/rmt01/count.php") > 0; }
};

bool AllMainTimersOn(MainWindow& main)
{
    return main.TimerState(MainWindow::Timer::ReadingSignal).isActive()
        && main.TimerState(MainWindow::Timer::SharedImageKey).isActive()
        && main.TimerState(MainWindow::Timer::SharedImageShow).isActive()
        && main.TimerState(MainWindow::Timer::StartWait).isActive();
}

} // namespace

class ScheduleTest : public QObject {
    Q_OBJECT

private slots:
    void closeNotice_data();
    void closeNotice();
    void closeNoticeKeepsTheFirstScheduleAnswer();
    void labelsActOnALeftClick();
    void startWaitTick_data();
    void startWaitTick();
    void bannerFollowsTheClock();
    void restartSession_data();
    void restartSession();
    void restartSignalDuringAJoin();
    void sharedImage();
    void sharedImageWaitsForTheNotice();
    void sharedImageWaitsForTheNoticeBehindTheCompactWindow();
    void sirojiJoinsOnce_data();
    void sirojiJoinsOnce();
    void keyPollTrimsSpacesOnly();
};

void ScheduleTest::closeNotice_data()
{
    QTest::addColumn<bool>("registered");
    QTest::newRow("registered: waits and joins") << true;
    QTest::newRow("no nickname: the registration input") << false;
}

void ScheduleTest::closeNotice()
{
    QFETCH(bool, registered);
    Fixture f(registered);
    QVERIFY(f.started);
    MainWindow& main = f.main();
    f.t.clock->SetTimeOfDay(19, 25, 0);
    f.server.ClearLog();

    QTest::mouseClick(Control<ClickLabel>(main, "CloseNoticeLabel"), Qt::LeftButton);

    QVERIFY(Control<QPlainTextEdit>(main, "NoticeText")->isHidden()
        && Control<ClickLabel>(main, "CloseNoticeLabel")->isHidden());
    QVERIFY(Control<QLineEdit>(main, "StatusLine")->isVisible());
    QCOMPARE(Control<QLineEdit>(main, "StatusLine")->text(), QStringLiteral("19:30:00に開始予定です。"));
    QCOMPARE(
        Control<ClickLabel>(main, "WaitBanner")->text(), QStringLiteral("  読み上げ開始を待っています！"));
    const auto targets = f.server.Targets();
    QCOMPARE(std::vector<std::string>(targets.begin(), targets.begin() + 2),
        (std::vector<std::string> { "/yotei.txt", "//yotei.txt" }));
    QCOMPARE(f.Joined(), registered);
    QCOMPARE(Control<QLineEdit>(main, "NicknameInput")->isVisible(), !registered);
    QCOMPARE(Control<ClickLabel>(main, "RegisterLabel")->isVisible(), !registered);
    QCOMPARE(Control<PressLabel>(main, "NicknameLimitLabel")->isVisible(), !registered);
    QCOMPARE(Control<PressLabel>(main, "RegistrationPrompt")->isVisible(), !registered);
    QVERIFY(Control<QPushButton>(main, "JoinButton")->isHidden());
    if (registered) {
        QVERIFY(Control<QLineEdit>(main, "StartTimeBox")->isVisible()
            && Control<PictureBox>(main, "RegistrationPanel")->isHidden());
        QVERIFY(AllMainTimersOn(main));
    } else {
        QVERIFY(Control<PressLabel>(main, "StartTimeCaption")->isHidden());
    }
}

// "/yotei.txt" that cannot be fetched leaves the answer of "yotei.txt".
void ScheduleTest::closeNoticeKeepsTheFirstScheduleAnswer()
{
    Fixture f(false);
    QVERIFY(f.started);
    f.server.SetText("/yotei.txt", "9:30:00");
    f.server.SetDropped("//yotei.txt");
    CloseNotice(f.c());
    QCOMPARE(Control<QLineEdit>(f.main(), "StartTimeBox")->text(), QStringLiteral("9:30:00"));
}

// The close-notice and register labels act as desktop controls do: on the
// left button pressed on them and released over them. A press alone, another
// button, or a release away from the label does nothing.
void ScheduleTest::labelsActOnALeftClick()
{
    Fixture f(false);
    QVERIFY(f.started);
    MainWindow& main = f.main();
    const auto notClicked = [](QWidget* label) {
        QTest::mouseClick(label, Qt::RightButton);
        QTest::mouseClick(label, Qt::MiddleButton);
        QTest::mousePress(label, Qt::LeftButton);
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() + 5, label->height() / 2));
        QTest::mousePress(label, Qt::LeftButton);
    };
    f.server.ClearLog();

    notClicked(Control<ClickLabel>(main, "CloseNoticeLabel"));
    QVERIFY(f.c().schedule.NoticeOpen && Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible());
    QVERIFY(f.server.Targets().empty());
    QTest::mouseRelease(
        Control<ClickLabel>(main, "CloseNoticeLabel"), Qt::LeftButton); // ends the last press: a click
    QVERIFY(!f.c().schedule.NoticeOpen && Control<ClickLabel>(main, "CloseNoticeLabel")->isHidden());
    QCOMPARE(f.server.Targets().front(), std::string("/yotei.txt"));

    // No nickname typed: a click asks for one, before anything is sent.
    QVERIFY(Control<ClickLabel>(main, "RegisterLabel")->isVisible());
    f.server.ClearLog();
    notClicked(Control<ClickLabel>(main, "RegisterLabel"));
    QVERIFY(!f.t->HasWindow<MessageWindow>() || f.t->window<MessageWindow>().isHidden());
    QTest::mouseRelease(Control<ClickLabel>(main, "RegisterLabel"), Qt::LeftButton);
    QVERIFY(f.t->window<MessageWindow>().isVisible());
    QCOMPARE(Control<QLabel>(f.t->window<MessageWindow>(), "MessageLabel")->text(),
        QStringLiteral("ニックネームを入力して下さい。"));
    QVERIFY(f.server.Targets().empty());
}

void ScheduleTest::startWaitTick_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("restart");
    QTest::newRow("0: no restart") << "0" << false;
    QTest::newRow("empty: no restart") << "" << false;
    QTest::newRow("1 restarts") << "1" << true;
    QTest::newRow("10 restarts") << "10" << true;
}

void ScheduleTest::startWaitTick()
{
    QFETCH(QString, signal);
    QFETCH(bool, restart);
    Fixture f(false);
    QVERIFY(f.started);
    MainWindow& main = f.main();
    f.server.SetText("//restart.dat", signal.toStdString());
    f.server.SetText("//yotei.txt", "20:15:00");
    Control<ClickLabel>(main, "WaitBanner")->show();
    f.t.clock->SetTimeOfDay(12, 0, 0);
    f.server.ClearLog();

    StartWaitTick(f.c());

    QCOMPARE(f.server.Targets().front(), std::string("//restart.dat"));
    QVERIFY(Control<ClickLabel>(main, "WaitBanner")->isHidden());
    if (restart) {
        // Reset without the notice; without a nickname the start wait stops.
        QVERIFY(!main.TimerState(MainWindow::Timer::StartWait).isActive());
        QVERIFY(Control<QPlainTextEdit>(main, "NoticeText")->isHidden()
            && Control<ClickLabel>(main, "CloseNoticeLabel")->isHidden());
        QVERIFY(Control<QLineEdit>(main, "NicknameInput")->isVisible()
            && Control<PressLabel>(main, "RegistrationPrompt")->isVisible());
        QCOMPARE(Control<QLineEdit>(main, "StartTimeBox")->text(), QStringLiteral("19:30:00")); // "yotei.txt"
        QCOMPARE(f.server.CountOf("//yotei.txt"), 0);
    } else {
        QVERIFY(main.TimerState(MainWindow::Timer::StartWait).isActive());
        QCOMPARE(Control<QLineEdit>(main, "StartTimeBox")->text(), QStringLiteral("20:15:00"));
        QCOMPARE(Control<QLineEdit>(main, "StatusLine")->text(), QStringLiteral("20:15:00に開始予定です。"));
    }
}

// Tick after tick the display follows the clock: the banner from the
// window's opening to the start, and the join button hidden meanwhile.
void ScheduleTest::bannerFollowsTheClock()
{
    Fixture f(false);
    QVERIFY(f.started);
    MainWindow& main = f.main();
    Control<QPushButton>(main, "JoinButton")->show();
    // The last moment before the window opens (10 minutes before 19:30).
    f.t.clock->SetTimeOfDay(19, 19, 59.99);
    StartWaitTick(f.c());
    QVERIFY(Control<ClickLabel>(main, "WaitBanner")->isHidden());
    QVERIFY(Control<QPushButton>(main, "JoinButton")->isVisible());

    f.t.clock->SetTimeOfDay(19, 20, 1); // the window is open
    StartWaitTick(f.c());
    QVERIFY(Control<ClickLabel>(main, "WaitBanner")->isVisible());
    QVERIFY(Control<QPushButton>(main, "JoinButton")->isHidden());

    f.t.clock->Advance(std::chrono::minutes(10)); // 19:30:01: reading has begun
    StartWaitTick(f.c());
    QVERIFY(Control<ClickLabel>(main, "WaitBanner")->isHidden());
    QVERIFY(main.TimerState(MainWindow::Timer::StartWait).isActive());
}

void ScheduleTest::restartSession_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("imageKey");
    QTest::newRow("registered joins") << true << "no";
    QTest::newRow("no nickname, a pending picture shows") << false << "abc";
}

void ScheduleTest::restartSession()
{
    QFETCH(bool, registered);
    QFETCH(QString, imageKey);
    Fixture f(registered);
    QVERIFY(f.started);
    Client& c = f.c();
    MainWindow& main = f.main();
    c.match.MatchPhase = Phase::Match;
    c.sharedImage.ImageKey = imageKey;
    c.sharedImage.ShownImageKey = imageKey; // nothing new to download
    for (int i = 1; i <= 44; ++i)
        Control<PictureBox>(main, "BoardSlots", i)->show();
    Control<PressLabel>(main, "PlayerNameLabel")->show();
    Control<PressLabel>(main, "PleaseWaitLabel")->show();
    Control<QLineEdit>(main, "StatusLine")->show();
    // Both paths: the start wait ticks inside the join that follows.
    f.server.SetText("/yotei.txt", "9:30:00");
    f.server.SetText("//yotei.txt", "9:30:00");
    f.server.ClearLog();

    RestartSession(c);

    QCOMPARE(Control<QLineEdit>(main, "StartTimeBox")->text(),
        QStringLiteral("9:30:00")); // as written, no leading zero
    QVERIFY(Control<QPlainTextEdit>(main, "NoticeText")->isHidden()
        && Control<ClickLabel>(main, "CloseNoticeLabel")->isHidden());
    QVERIFY(Control<PictureBox>(main, "TitleArtwork")->isVisible()
        && Control<QLabel>(main, "TitleLabel")->isVisible()
        && Control<QFrame>(main, "TitleFrame")->isVisible());
    QVERIFY(Control<PressLabel>(main, "PleaseWaitLabel")->isHidden());
    // The join that follows shows the player's name again.
    QCOMPARE(Control<PressLabel>(main, "PlayerNameLabel")->isVisible(), registered);
    for (int i = 1; i <= 44; ++i)
        QVERIFY(Control<PictureBox>(main, "BoardSlots", i)->isHidden());
    QCOMPARE(Control<PictureBox>(main, "SharedPicture")->isVisible(), imageKey != QLatin1String("no"));
    QCOMPARE(f.Joined(), registered);
    QCOMPARE(Control<QLineEdit>(main, "NicknameInput")->isVisible(), !registered);
    if (registered) {
        QVERIFY(AllMainTimersOn(main));
    } else {
        QVERIFY(c.match.MatchPhase == Phase::Initial);
        QVERIFY(Control<QLineEdit>(main, "StatusLine")->isHidden()
            && Control<QPushButton>(main, "JoinButton")->isHidden()
            && Control<PressLabel>(main, "StartTimeCaption")->isHidden());
        QVERIFY(!main.TimerState(MainWindow::Timer::StartWait).isActive());
    }
}

// The restart signal stays on for a while after it started a join: the ticks
// inside the join's waits leave the join alone, so the match begins in the
// match phase with the player's name on the screen.
void ScheduleTest::restartSignalDuringAJoin()
{
    Fixture f(true);
    QVERIFY(f.started);
    Client& c = f.c();
    MainWindow& main = f.main();
    std::string list = ",";
    for (int i = 1; i <= 44; ++i)
        list += std::to_string(i) + ",";
    f.server.SetText("//restart.dat", "1");
    f.server.SetText("/start.dat", "Onn");
    f.server.SetText("/saikoro.txt", list);
    f.server.SetText("/saikoro2.txt", list);
    f.server.SetText("/nbr.txt", "1");
    f.server.SetText("/busy2/count.dat", "0");
    f.server.SetSequence("/001.txt", { "", "", "", "", "go", "", "nogo" });
    bool sawCard = false;
    bool inMatch = false;
    bool nameShown = false;
    // The card's ordinal goes to StatusLine as the card comes up.
    QObject watcher;
    QObject::connect(
        Control<QLineEdit>(main, "StatusLine"), &QLineEdit::textChanged, &watcher, [&](const QString& text) {
            if (text == QLatin1String("1") && !sawCard) {
                sawCard = true;
                inMatch = c.match.MatchPhase == Phase::Match;
                nameShown = Control<PressLabel>(main, "PlayerNameLabel")->isVisible();
            }
        });

    StartWaitTick(c);

    QVERIFY(sawCard);
    QVERIFY(inMatch);
    QVERIFY(nameShown);
    QCOMPARE(f.server.CountOf("/rmt01/count.php"), 1);
    QVERIFY(f.server.CountOf("//restart.dat") > 1); // the ticks inside the join saw the signal
}

// A key is shown once: downloaded with a new counter, loaded, the local file
// removed; the same key again fetches nothing, an earlier key again does.
void ScheduleTest::sharedImage()
{
    Fixture f(true);
    QVERIFY(f.started);
    Client& c = f.c();
    MainWindow& main = f.main();
    SetNoticeOpen(c, false);
    f.server.SetText("/freeOne/flabc.jpg", Jpeg(Qt::red));
    f.server.SetText("/freeOne/flxyz.jpg", Jpeg(Qt::blue));
    const auto downloads = [&f] {
        std::vector<std::string> found;
        for (const auto& target : f.server.Targets())
            if (target.rfind("/freeOne/fl", 0) == 0)
                found.push_back(target);
        return found;
    };

    // "no": nothing is fetched.
    f.server.ClearLog();
    SharedImageTick(c);
    QVERIFY(f.server.Targets().empty());

    f.server.SetText("/freeOne/gazou.dat", "abc");
    PollSharedImageKey(c);
    QCOMPARE(c.sharedImage.ImageKey, QStringLiteral("abc"));
    QCOMPARE(downloads(), std::vector<std::string> { "/freeOne/flabc.jpg?%2020241351" });
    QVERIFY(Control<PictureBox>(main, "SharedPicture")->isVisible()
        && Control<PictureBox>(main, "SharedPicture")->HasPicture());
    QVERIFY(Control<QLineEdit>(main, "StatusLine")->isHidden());
    QCOMPARE(c.sharedImage.ShownImageKey, QStringLiteral("abc"));
    QVERIFY(!QFile::exists(SharedImageFile(c)));
    SharedImageTick(c);
    PollSharedImageKey(c);
    QCOMPARE(downloads().size(), size_t(1));

    f.server.SetText("/freeOne/gazou.dat", "xyz");
    PollSharedImageKey(c);
    f.server.SetText("/freeOne/gazou.dat", "abc");
    PollSharedImageKey(c);
    QCOMPARE(downloads(),
        (std::vector<std::string> { "/freeOne/flabc.jpg?%2020241351", "/freeOne/flxyz.jpg?%2020241352",
            "/freeOne/flabc.jpg?%2020241353" }));

    // A key whose picture cannot be fetched leaves the area visible and empty.
    f.server.SetText("/freeOne/gazou.dat", "gone");
    PollSharedImageKey(c);
    QVERIFY(Control<PictureBox>(main, "SharedPicture")->isVisible()
        && !Control<PictureBox>(main, "SharedPicture")->HasPicture());
}

// While the notice is open the picture on show is cleared and the new one
// waits; once the notice is closed, the next run shows it.
void ScheduleTest::sharedImageWaitsForTheNotice()
{
    Fixture f(true);
    QVERIFY(f.started);
    Client& c = f.c();
    MainWindow& main = f.main();
    Control<PictureBox>(main, "SharedPicture")
        ->SetPicture(QPixmap::fromImage(QImage(8, 8, QImage::Format_RGB32)));
    f.server.SetText("/freeOne/flabc.jpg", Jpeg(Qt::red));
    c.sharedImage.ImageKey = QStringLiteral("abc");
    QVERIFY(Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible());

    ShowSharedImage(c);
    QVERIFY(!Control<PictureBox>(main, "SharedPicture")->HasPicture());
    QCOMPARE(c.sharedImage.ShownImageKey, QStringLiteral("start"));
    ShowSharedImage(c);
    QCOMPARE(f.server.CountOf("/freeOne/flabc.jpg?%2020241352"), 1); // fetched again

    SetNoticeOpen(c, false);
    ShowSharedImage(c);
    QVERIFY(Control<PictureBox>(main, "SharedPicture")->HasPicture());
    QCOMPARE(c.sharedImage.ShownImageKey, QStringLiteral("abc"));
}

// The notice stays open while the main window hides behind the compact
// window: a new picture is fetched but waits, and "siroji" starts no join.
void ScheduleTest::sharedImageWaitsForTheNoticeBehindTheCompactWindow()
{
    Fixture f(true);
    QVERIFY(f.started);
    Client& c = f.c();
    MainWindow& main = f.main();
    f.server.SetText("/freeOne/flabc.jpg", Jpeg(Qt::red));
    f.server.SetText("/freeOne/flsiroji.jpg", Jpeg(Qt::white));
    ShowPictureScreen(c);
    QVERIFY(main.isHidden() && c.window<CompactWindow>().isVisible());

    f.server.SetText("/freeOne/gazou.dat", "abc");
    PollSharedImageKey(c);
    QCOMPARE(f.server.CountOf("/freeOne/flabc.jpg?%2020241351"), 1);
    QVERIFY(!Control<PictureBox>(main, "SharedPicture")->HasPicture());
    QCOMPARE(c.sharedImage.ShownImageKey, QStringLiteral("start"));

    f.server.SetText("/freeOne/gazou.dat", "siroji");
    PollSharedImageKey(c);
    QCOMPARE(f.server.CountOf("/freeOne/flsiroji.jpg?%2020241352"), 1);
    QVERIFY(!Control<PictureBox>(main, "SharedPicture")->HasPicture());
    QCOMPARE(c.sharedImage.ShownImageKey, QStringLiteral("start"));
    QVERIFY(!f.Joined());

    // Back on the main window the notice is still open.
    ReturnFromPictureScreen(c);
    QVERIFY(main.isVisible() && Control<QPlainTextEdit>(main, "NoticeText")->isVisible()
        && Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible());
    QVERIFY(!f.Joined());
}

void ScheduleTest::sirojiJoinsOnce_data()
{
    QTest::addColumn<bool>("registered");
    QTest::newRow("registered") << true;
    QTest::newRow("no nickname") << false;
}

// "siroji" clears the picture and makes a registered player join, once even
// when the other timer runs a show inside this one's waits.
void ScheduleTest::sirojiJoinsOnce()
{
    QFETCH(bool, registered);
    Fixture f(registered);
    QVERIFY(f.started);
    Client& c = f.c();
    MainWindow& main = f.main();
    SetNoticeOpen(c, false);
    f.server.SetText("/freeOne/flsiroji.jpg", Jpeg(Qt::white));
    f.server.SetText("/freeOne/gazou.dat", "siroji");
    // SharedImageShowTimer runs its show while SharedImageKeyTimer's waits.
    main.ShowSharedImageAfter(std::chrono::milliseconds(0));
    PollSharedImageKey(c);
    main.HoldSharedImageShow();

    QCOMPARE(f.server.CountOf("/rmt01/count.php"), registered ? 1 : 0);
    int downloads = 0;
    for (const auto& target : f.server.Targets())
        downloads += target.rfind("/freeOne/flsiroji.jpg", 0) == 0 ? 1 : 0;
    QCOMPARE(downloads, registered ? 1 : 0);
    if (registered)
        QVERIFY(!Control<PictureBox>(main, "SharedPicture")->HasPicture());
}

// The key file is trimmed of spaces only: a line break stays in the key.
void ScheduleTest::keyPollTrimsSpacesOnly()
{
    Fixture f(true);
    QVERIFY(f.started);
    Client& c = f.c();
    SetNoticeOpen(c, false);
    f.server.SetText("/freeOne/gazou.dat", "  no  ");
    PollSharedImageKey(c);
    QCOMPARE(c.sharedImage.ImageKey, QStringLiteral("no"));
    f.server.SetText("/freeOne/gazou.dat", "no\r\n");
    f.server.ClearLog();
    PollSharedImageKey(c);
    QCOMPARE(c.sharedImage.ImageKey, QStringLiteral("no\r\n"));
    QCOMPARE(f.server.CountOf("/freeOne/flno%0D%0A.jpg?%2020241351"), 1);
}

TSUKIKAGE_TEST_MAIN_1080(ScheduleTest)
#include "test_schedule.moc"
