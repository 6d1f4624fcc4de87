// Start-up against a scripted group server: the order of its requests, the
// idle main screen it leaves, the fatal checks and the board layout.
#include "app/Startup.h"
#include "core/Client.h"
#include "net/ServerTextCodec.h"
#include "results/Results.h"
#include "screens/CompactWindow.h"
#include "screens/ExplanationWindow.h"
#include "screens/InfoScreens.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/Notices.h"
#include "screens/ResultsWindow.h"
#include "screens/ScreenStates.h"
#include "screens/SplashWindow.h"
#include "screens/Widgets.h"
#include "support/ClientFixture.h"
#include "support/Controls.h"
#include "support/Installation.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QtTest>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

const QString kNotice = QStringLiteral("お知らせ\r\n今週は十九時開始です。");

// Everything a normal start asks the group server "g1".
void AnswerAsGroupServer(ScriptedServer& server)
{
    // Every target a normal start asks for is answered here. Tests that need another answer
    // overwrite one target afterwards with SetText or drop it with Remove, as fatalChecks and
    // startTimeShownAsWritten do.
    server.SetText("/serial/g1/youbi.txt", "1234567");
    server.SetText("/serial/g1/jikoku.txt", "A");
    // The time service's answer. The Fixture sends the client's time lookup to this target unless
    // it is given another address, and fatalChecks gives one so that the lookup fails.
    server.SetText("/cgi-bin/json", R"({"id": "t", "st": 1700000000.25, "leap": 36})");
    server.SetText("/yotei.txt", "9:05:00");
    // The doubled-slash schedule target is one of the three targets idleMainScreen treats as
    // polled. It drops them before comparing the start-up's own request order.
    server.SetText("//yotei.txt", "9:05:00");
    // The reading signal's answer; idleMainScreen finds it again in c.match.ReadingCode.
    server.SetText("/busyvoice/count.dat", "no");
    // The restart signal; idleMainScreen counts twenty requests for it during the splash's last
    // wait.
    server.SetText("//restart.dat", "0");
    // Sent through EncodeServerText, as the server's file would be. kNotice's CR LF comes back as
    // a plain LF in NoticeText.
    server.SetText("/serial/g1/naiyou.txt", EncodeServerText(kNotice).toStdString());
}

// Names of the entries of a folder ("-" when it does not exist).
QStringList FolderEntries(const QString& folder)
{
    // A missing folder gives the single entry "-", so "absent" and "empty" compare as different
    // listings.
    const QDir dir(folder);
    if (!dir.exists())
        return { QStringLiteral("-") };
    // Hidden entries are included, so a dot file written during a refused start would still change
    // the listing. Sorting by name keeps two listings of the same folder comparable with QCOMPARE.
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// One installation plus its group server, with everything a normal start
// needs, on the test clock.
struct Fixture : ClientFixture {
    // The time service is the group server's own unless another is given.
    explicit Fixture(const QString& timeServiceUrl = {})
        : ClientFixture({ .timeServiceUrl = timeServiceUrl })
    {
        AnswerAsGroupServer(server);
        Install();
        // Weekday 4 is in the served list "1234567", so the weekday check passes unless a test
        // changes the list or the day, as fatalChecks does.
        t.clock->SetWeekday(4);
    }
};

} // namespace

// Each slot builds its own Fixture or ScriptedServer, so no answer, file or window state carries
// from one test or data row to the next.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void idleMainScreen();
    void programFolderRules_data();
    void programFolderRules();
    void registeredPlayer();
    void splashScreen();
    void startTimeShownAsWritten_data();
    void startTimeShownAsWritten();
    void fatalChecks_data();
    void fatalChecks();
    void stateFileProblems_data();
    void stateFileProblems();
    void readOnlyStateFile_data();
    void readOnlyStateFile();
    void boardAt1920x1080();
    void cdRomDetection_data();
    void cdRomDetection();
    void noticeReopensOnLabel2();
    void cardPressOpensExplanation();
    void cardMeaningsBoard();
    void mainScreenActivated();
    void labelsActOnALeftClick_data();
    void labelsActOnALeftClick();
    void activationsAsDescribed_data();
    void activationsAsDescribed();
    void screenStatesNameRealControls();
};

// A normal start of an unregistered installation.
void StartupTest::idleMainScreen()
{
    Fixture f;
    QVERIFY(!f.stateFile.isEmpty());
    // Monotonic is the test clock's time, so the splash's waits are measured on the client's clock
    // and not on wall time.
    const auto started = f.t->clock().Monotonic();
    QVERIFY(SplashLoad(f.c()));
    // The splash stays at least 0.5 + 4.5 + 0.2 s (on the client's clock).
    QVERIFY(f.t->clock().Monotonic() - started > std::chrono::milliseconds(5200));

    // The start-up's own requests in order; the reading signal is polled by
    // ReadingSignalTimer during the waits in between, and the start wait (StartWaitTimer) ticks
    // in the splash's last wait.
    std::vector<std::string> own;
    // Targets lists every request in the order it arrived. The three polled targets fall between
    // the load's own requests at points that depend on the waits, so they are filtered out before
    // the order is compared.
    for (const std::string& target : f.server.Targets())
        if (target != "/busyvoice/count.dat" && target != "//restart.dat" && target != "//yotei.txt")
            own.push_back(target);
    QCOMPARE(own,
        (std::vector<std::string> { "/serial/g1/youbi.txt", "/serial/g1/jikoku.txt", "/cgi-bin/json",
            "/yotei.txt", "/serial/g1/naiyou.txt" }));
    // The reading signal must still have been polled at least once during the start.
    QVERIFY(f.server.CountOf("/busyvoice/count.dat") > 0);
    Client& c = f.c();
    MainWindow& main = f.main();
    QCOMPARE(c.session.ServerRoot, QString::fromStdString(f.server.Root()));
    QCOMPARE(c.session.GroupId, QStringLiteral("g1"));
    // GroupWeekdays and GroupSessionLabel hold the bodies of youbi.txt and jikoku.txt exactly as
    // served.
    QCOMPARE(c.session.GroupWeekdays, QStringLiteral("1234567"));
    QCOMPARE(c.session.GroupSessionLabel, QStringLiteral("A"));
    QCOMPARE(c.session.ServerDate, QStringLiteral("2023/11/15"));
    QCOMPARE(c.session.AppFolder, f.folder.path());
    // An empty nickname code and member number mean an unregistered installation; registeredPlayer
    // covers the opposite case.
    QCOMPARE(c.registration.NicknameCode, QString());
    QCOMPARE(c.registration.MemberNumber, QString());
    QCOMPARE(c.match.PlayerName, QStringLiteral("dummy"));
    QCOMPARE(c.sharedImage.ImageKey, QStringLiteral("no"));
    QCOMPARE(c.sharedImage.ShownImageKey, QStringLiteral("start"));
    QCOMPARE(c.match.ReadingCode, QStringLiteral("no"));
    QCOMPARE(c.sharedImage.ImageFetchCounter, 20241350.0);
    QVERIFY(c.match.MatchPhase == Phase::Initial);
    // A flag of 1 marks a finished load. mainScreenActivated shows that with 0 the activation
    // leaves the registration panel as it is.
    QCOMPARE(int(c.registration.NicknamePanelFlag), 1);

    // The start wait (StartWaitTimer) starts at the end of the main screen's load
    // and ticks every 10 ms of the splash's last wait (20 hundredths; the
    // shared picture's timers pause by a later restart, not by a wait of
    // their own that would hold this one longer): it asks for the restart
    // signal and writes the schedule as the file has it (the load wrote a
    // leading zero, see startTimeShownAsWritten).
    QCOMPARE(f.server.CountOf("//restart.dat"), 20);
    // The load writes "09:05:00" (see startTimeShownAsWritten). Seeing "9:05:00" here proves a
    // start-wait tick has since rewritten the box from the file.
    QCOMPARE(Control<QLineEdit>(main, "StartTimeBox")->text(), QStringLiteral("9:05:00"));
    QCOMPARE(Control<QPlainTextEdit>(main, "NoticeText")->toPlainText(),
        QStringLiteral("お知らせ\n今週は十九時開始です。"));
    // Px converts the layout's units into pixels, fifteen units to a pixel, as splashScreen's 1920
    // * 15 shows.
    QCOMPARE(Control<QPlainTextEdit>(main, "NoticeText")->height(), Px(6945));

    // Splash gone, main screen up, full screen and topmost.
    QVERIFY(f.t->window<SplashWindow>().isHidden());
    QVERIFY(main.isVisible());
    // Full screen: the main window covers the whole 1920 × 1080 screen from the origin.
    QCOMPARE(main.geometry(), QRect(0, 0, 1920, 1080));
    QVERIFY(main.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(main.windowTitle(), QStringLiteral("ツキカゲ"));
    QCOMPARE(main.Player(), &f.c().player());

    // The idle screen: notice, title and registration prompt; no input box.
    for (QWidget* w : std::initializer_list<QWidget*> { Control<QPlainTextEdit>(main, "NoticeText"),
             Control<ClickLabel>(main, "CloseNoticeLabel"), Control<PictureBox>(main, "TitleArtwork"),
             Control<PressLabel>(main, "RegistrationPrompt"), Control<QLabel>(main, "TitleLabel"),
             Control<QFrame>(main, "TitleFrame"), Control<QPushButton>(main, "QuitButton"),
             Control<QPushButton>(main, "CardMeaningsButton"),
             Control<QPushButton>(main, "InitialScreenButton"), Control<ClickPicture>(main, "CompactIcon") })
        QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
    // None of the registration, match or schedule controls shows on the idle screen. That includes
    // StatusLine and StartTimeBox, even though the ticks keep writing StartTimeBox.
    for (QWidget* w : std::initializer_list<QWidget*> { Control<QLineEdit>(main, "NicknameInput"),
             Control<ClickLabel>(main, "RegisterLabel"), Control<PressLabel>(main, "NicknameLimitLabel"),
             Control<PictureBox>(main, "RegistrationPanel"), Control<QPushButton>(main, "JoinButton"),
             Control<QPushButton>(main, "SharedImageButton"), Control<PressLabel>(main, "StartTimeCaption"),
             Control<QLineEdit>(main, "StatusLine"), Control<QLineEdit>(main, "StartTimeBox"),
             Control<PressLabel>(main, "PlayerNameLabel"), Control<QLineEdit>(main, "TakeResultText"),
             Control<PictureBox>(main, "SharedPicture"), Control<PictureBox>(main, "ReturnHiddenPicture"),
             Control<PictureBox>(main, "FaultMark"), Control<PictureBox>(main, "SpecialCardEffect"),
             Control<PressLabel>(main, "PleaseWaitLabel") })
        QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
    // The board slots run 1 to kCardCount, and every one is hidden while idle; cardMeaningsBoard
    // is the case that shows them all.
    for (int i = 1; i <= kCardCount; ++i)
        QVERIFY(Control<PictureBox>(main, "BoardSlots", i)->isHidden());
    // The banner label the load left empty: the ticks hid it, noon being
    // outside the window before 9:05.
    QVERIFY(Control<ClickLabel>(main, "WaitBanner")->isHidden());

    QVERIFY(main.TimerState(MainWindow::Timer::ReadingSignal).isActive()
        && main.TimerState(MainWindow::Timer::ReadingSignal).interval() == std::chrono::milliseconds(100));
    // The interval is checked for the stopped SharedImageKey timer too, so it is set even while
    // that timer does not run.
    QVERIFY(!main.TimerState(MainWindow::Timer::SharedImageKey).isActive()
        && main.TimerState(MainWindow::Timer::SharedImageKey).interval() == std::chrono::milliseconds(100));
    QVERIFY(main.TimerState(MainWindow::Timer::SharedImageShow).isActive()
        && main.TimerState(MainWindow::Timer::SharedImageShow).interval() == std::chrono::milliseconds(20));
    QVERIFY(main.TimerState(MainWindow::Timer::StartWait).isActive()
        && main.TimerState(MainWindow::Timer::StartWait).interval() == std::chrono::milliseconds(10));

    // The unregistered marker was written over the record area, nothing else.
    const QByteArray after = f.StateBytes();
    // The unregistered marker is 55 'i' bytes at offset 799. stateFileProblems damages 12 bytes at
    // the same offset to get BadRecord.
    QCOMPARE(after.mid(799, 55), QByteArray(55, 'i'));
    // No message and no end of the program: this is a normal start.
    QVERIFY(f.t.dialogs->messages.isEmpty());
    QCOMPARE(f.t.dialogs->endCount, 0);
}

// Each row says which of the three candidate folders hold a kit and which folder the start must
// settle on.
void StartupTest::programFolderRules_data()
{
    // Three candidate folders: one named by --folder, the executable's and
    // the player's data folder; which of them hold a prepared kit.
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("kitBesideProgram");
    QTest::addColumn<bool>("kitInUserFolder");
    QTest::addColumn<bool>("userFolderExists");
    QTest::addColumn<QString>("used"); // "named", "program", "user"; "" = refused
    // A folder named by --folder wins even when both other candidates hold kits.
    QTest::newRow("folder given: used even with kits elsewhere") << true << true << true << true << "named";
    QTest::newRow("executable's folder with a state file") << false << true << false << true << "program";
    // With kits both beside the executable and in the per-user folder, the executable's folder is
    // used.
    QTest::newRow("executable's folder before the per-user folder")
        << false << true << true << true << "program";
    QTest::newRow("per-user folder") << false << false << true << true << "user";
    // Without any kit the start is refused, whether the per-user folder is missing or merely
    // empty.
    QTest::newRow("none, per-user folder missing") << false << false << false << false << "";
    QTest::newRow("none, per-user folder empty") << false << false << false << true << "";
}

void StartupTest::programFolderRules()
{
    QFETCH(bool, named);
    QFETCH(bool, kitBesideProgram);
    QFETCH(bool, kitInUserFolder);
    QFETCH(bool, userFolderExists);
    QFETCH(QString, used);

    // The test builds its own server and folders instead of using the Fixture, because it needs
    // the three candidate folders laid out separately under one temporary root.
    ScriptedServer server;
    AnswerAsGroupServer(server);
    QTemporaryDir root;
    const QString namedFolder = root.filePath(QStringLiteral("named"));
    const QString programFolder = root.filePath(QStringLiteral("program"));
    // The per-user folder is shaped like a home data folder but lies inside the temporary root, so
    // no real home folder is read or written.
    const QString userFolder = root.filePath(QStringLiteral("home/.local/share/tsukikage"));
    // The executable's folder always exists; the per-user folder exists only when the row says so.
    QVERIFY(QDir().mkpath(programFolder));
    if (userFolderExists)
        QVERIFY(QDir().mkpath(userFolder));
    const QString serverRoot = QString::fromStdString(server.Root());
    // Each candidate is paired with its row flag, and a kit pointing at the scripted server and
    // group "g1" is prepared only where the flag is set.
    for (const auto& [folder, kit] : { std::pair { namedFolder, named },
             std::pair { programFolder, kitBesideProgram }, std::pair { userFolder, kitInUserFolder } })
        if (kit)
            QVERIFY(!PrepareInstallation(folder, serverRoot, QStringLiteral("g1")).isEmpty());
    // These listings are taken before the start, so a refused start can be shown to leave both
    // folders as they were.
    const QStringList programBefore = FolderEntries(programFolder);
    const QStringList userBefore = FolderEntries(userFolder);

    // programFolder stays empty unless the row names a folder, which leaves the client to choose
    // between executableFolder and userDataFolder on its own.
    TestClient t = MakeTestClient({ .client = { .programFolder = named ? namedFolder : QString(),
                                        .executableFolder = programFolder,
                                        .userDataFolder = userFolder } });
    t.clock->SetWeekday(4);
    const bool started = SplashLoad(*t);

    if (!used.isEmpty()) {
        // This maps the row's word to the folder path the session must report as AppFolder.
        const QString expected = used == QLatin1String("named") ? namedFolder
            : used == QLatin1String("program")                  ? programFolder
                                                                : userFolder;
        QVERIFY(started);
        QCOMPARE(t->session.AppFolder, expected);
        QVERIFY(t->window<MainWindow>().isVisible());
        QVERIFY(t.dialogs->messages.isEmpty());
        return;
    }

    // No kit anywhere: one message naming the per-user folder and what to
    // put there, the program ends, nothing asked and nothing written.
    QVERIFY(!started);
    QCOMPARE(t.dialogs->messages.size(), 1);
    const QString message = t.dialogs->messages.front();
    // The message names the per-user folder with the platform's separators, as a player would type
    // it.
    QVERIFY2(message.contains(QDir::toNativeSeparators(userFolder)), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("キット")), qPrintable(message));
    // The message speaks of the kit ("キット") and not of a settings file, since there is no file to
    // name.
    QVERIFY2(!message.contains(QStringLiteral("設定ファイル")), qPrintable(message));
    QCOMPARE(t.dialogs->endCount, 1);
    QCOMPARE(t.dialogs->lastExitStatus, kExitRefused);
    QVERIFY(t->window<SplashWindow>().isHidden());
    QVERIFY(!t->window<MainWindow>().isVisible());
    // No request reached the server, so the folder is settled before any network access.
    QVERIFY(server.Targets().empty());
    QCOMPARE(FolderEntries(programFolder), programBefore);
    QCOMPARE(FolderEntries(userFolder), userBefore);
}

// The splash: frameless, topmost, on the colour key, placed centred and at
// 40 % of the free height; the join button, StatusLine and StartTimeCaption hidden after.
void StartupTest::splashScreen()
{
    Fixture f;
    QVERIFY(SplashLoad(f.c()));
    SplashWindow& splash = f.t->window<SplashWindow>();
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    // Cyan fills the window background; this is the colour key the comment above refers to.
    QCOMPARE(splash.palette().color(QPalette::Window), QColor(0, 255, 255));
    // Both offsets are computed in layout units (fifteen to a pixel) and then converted with Px.
    // For a splash 600 pixels wide, left is (28800 − 9000) / 2 = 9900 units. Top is 40 % of the
    // free height.
    const int left = (1920 * 15 - splash.width() * 15) / 2;
    const int top = static_cast<int>((1080 * 15 - splash.height() * 15) * 0.4);
    QCOMPARE(splash.pos(), QPoint(Px(left), Px(top)));
    // Both splash pictures must have loaded from the installation.
    QVERIFY(Control<PictureBox>(splash, "MoonPicture")->HasPicture()
        && Control<PictureBox>(splash, "NamePicture")->HasPicture());
    QVERIFY(Control<QPushButton>(f.main(), "JoinButton")->isHidden());
    QVERIFY(Control<QLineEdit>(f.main(), "StatusLine")->isHidden());
    QVERIFY(Control<PressLabel>(f.main(), "StartTimeCaption")->isHidden());
}

void StartupTest::registeredPlayer()
{
    Fixture f;
    // The record for member "00012" with nickname code "gg41gg42" is written before the start, in
    // place of the unregistered marker.
    QVERIFY(WriteNicknameRecord(f.stateFile, QStringLiteral("00012"), QStringLiteral("gg41gg42"))
        == StateFileError::None);
    const QByteArray before = f.StateBytes();
    QVERIFY(SplashLoad(f.c()));
    QCOMPARE(f.c().registration.NicknameCode, QStringLiteral("gg41gg42"));
    QCOMPARE(f.c().registration.MemberNumber, QStringLiteral("00012"));
    QVERIFY(Control<PressLabel>(f.main(), "RegistrationPrompt")->isHidden());
    // A registered start only reads the state file. Unlike idleMainScreen, no marker is written.
    QCOMPARE(f.StateBytes(), before);
}

void StartupTest::startTimeShownAsWritten_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown");
    // The load pads a one-digit hour with a zero; every other answer, including text that is no
    // time, is shown as it came.
    QTest::newRow("one-digit hour gets a zero") << "9:05:00"
                                                << "09:05:00";
    QTest::newRow("two-digit hour unchanged") << "10:05:00"
                                              << "10:05:00";
    QTest::newRow("not in service unchanged") << "Not in service"
                                              << "Not in service";
    QTest::newRow("empty file") << QString() << QString();
    QTest::newRow("missing file: the 404 page as it came") << "404"
                                                           << "404";
}

void StartupTest::startTimeShownAsWritten()
{
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    Fixture f;
    // Removing the target makes the server answer with its not-found page. Only "Not Found" in the
    // box is checked, not the page's exact text.
    if (answer == QLatin1String("404")) {
        f.server.Remove("/yotei.txt");
        // This runs MainScreenLoad alone, without the splash, so the start wait has not yet ticked
        // and rewritten the box.
        QVERIFY(MainScreenLoad(f.c()));
        QVERIFY(Control<QLineEdit>(f.main(), "StartTimeBox")->text().contains(QStringLiteral("Not Found")));
        return;
    }
    f.server.SetText("/yotei.txt", answer.toStdString());
    QVERIFY(MainScreenLoad(f.c()));
    QCOMPARE(Control<QLineEdit>(f.main(), "StartTimeBox")->text(), shown);
    // The loaded screen's banner label stands empty until the start wait ticks.
    QVERIFY(!Control<ClickLabel>(f.main(), "WaitBanner")->isHidden()
        && Control<ClickLabel>(f.main(), "WaitBanner")->text().isEmpty());
}

void StartupTest::fatalChecks_data()
{
    QTest::addColumn<QString>("weekdays");
    QTest::addColumn<int>("weekday");
    QTest::addColumn<bool>("timeService");
    // 0 means no CD-ROM; 1 means the client's folder is on the only CD-ROM; 2 means it is on the
    // second of two.
    QTest::addColumn<int>("cdRoms"); // 0: none; 1: folder on the first; 2: on the second of two
    QTest::addColumn<QString>("message");
    const QString internet = QStringLiteral("インターネット接続が出来ていない様です。ツキカゲはインターネット"
                                            "接続が出来ていない時は使用できません。");
    const QString cdrom = QStringLiteral(
        "ツキカゲはCD-"
        "ROMのまま使用することは出来ません。ＰＣ内任意のPATHにHolderごとコピーしてからご使用下さい。");
    const QString weekday = QStringLiteral("本日は曜日が違うため使用できません。");
    QTest::newRow("no time service") << "1234567" << 4 << false << 0 << internet;
    // The weekday numbers here put Monday at 2 and Thursday at 5, as the row names show, so day 5
    // is not in "246".
    QTest::newRow("Thursday not in 246") << "246" << 5 << true << 0 << weekday;
    QTest::newRow("empty weekday list") << "" << 4 << true << 0 << weekday;
    QTest::newRow("on the only CD-ROM") << "1234567" << 4 << true << 1 << cdrom;
    QTest::newRow("on the second of two CD-ROMs") << "1234567" << 4 << true << 2 << cdrom;
    // The passing row: Monday is in "246", so the refusal rows differ only in the fault they set
    // up.
    QTest::newRow("Monday in 246 passes") << "246" << 2 << true << 0 << QString();
}

void StartupTest::fatalChecks()
{
    QFETCH(QString, weekdays);
    QFETCH(int, weekday);
    QFETCH(bool, timeService);
    QFETCH(int, cdRoms);
    QFETCH(QString, message);
    // With timeService false the time lookup goes to an address that is not the scripted server.
    // The lookup fails and the internet message is expected.
    Fixture f(timeService ? QString() : QStringLiteral("http://127.0.0.1:1/cgi-bin/json"));
    f.server.SetText("/serial/g1/youbi.txt", weekdays.toStdString());
    f.t.clock->SetWeekday(weekday);
    // The folder's path with symbolic links resolved, so the mount entries below carry the same
    // path that IsOnCdRom is given for the client's folder.
    const std::string folder = QFileInfo(f.folder.path()).canonicalFilePath().toStdString();
    if (cdRoms == 1)
        f.t.mounts->mounts.push_back({ folder, "iso9660", "/dev/sr0" });
    if (cdRoms == 2) {
        // The first disc holds some other path, so only the second entry, on udf and /dev/sr1, can
        // match the folder.
        f.t.mounts->mounts.push_back({ "/media/cdrom0", "iso9660", "/dev/sr0" });
        f.t.mounts->mounts.push_back({ folder, "udf", "/dev/sr1" });
    }

    const bool started = SplashLoad(f.c());
    if (message.isEmpty()) {
        QVERIFY(started);
        QVERIFY(f.main().isVisible());
        return;
    }
    QVERIFY(!started);
    // Exactly one message is shown, the one this row names; no second message follows the first
    // fault.
    QCOMPARE(f.t.dialogs->messages, QStringList { message });
    QCOMPARE(f.t.dialogs->endCount, 1);
    // A refused start ends with kExitRefused, while the stalled-server test's quit ends with
    // kExitNormal.
    QCOMPARE(f.t.dialogs->lastExitStatus, kExitRefused);
    QVERIFY(f.t->window<SplashWindow>().isHidden());
    QVERIFY(!f.main().isVisible());
    // Nothing of the idle screen was fetched after the refusal.
    QCOMPARE(f.server.CountOf("/yotei.txt"), 0);
}

void StartupTest::stateFileProblems_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("phrase");
    // The expected phrase comes from DescribeStateFileError, so the test follows the client's own
    // wording of each fault.
    QTest::newRow("missing") << "missing" << DescribeStateFileError(StateFileError::Missing);
    QTest::newRow("too short") << "short" << DescribeStateFileError(StateFileError::TooShort);
    QTest::newRow("record neither marker nor record")
        << "record" << DescribeStateFileError(StateFileError::BadRecord);
    QTest::newRow("server root count not digits")
        << "count" << DescribeStateFileError(StateFileError::BadCount);
}

// A state file that cannot be used: a message naming the file and the
// problem, the end of the program, and the file exactly as it was.
void StartupTest::stateFileProblems()
{
    QFETCH(QString, damage);
    QFETCH(QString, phrase);
    Fixture f;
    // The fixture's good state bytes are damaged in memory as the row asks and written back,
    // except for "missing", which deletes the file instead.
    QByteArray bytes = f.StateBytes();
    if (damage == QLatin1String("missing"))
        QFile::remove(f.stateFile);
    else if (damage == QLatin1String("short"))
        bytes.truncate(5250);
    else if (damage == QLatin1String("record"))
        bytes.replace(799, 12, "xyzxyzxyzxyz");
    else if (damage == QLatin1String("count"))
        bytes.replace(3731, 2, "9x");
    if (damage != QLatin1String("missing"))
        QVERIFY(f.WriteState(bytes));

    // Every damaged file refuses the start before the splash load completes.
    QVERIFY(!SplashLoad(f.c()));
    QCOMPARE(f.t.dialogs->endCount, 1);
    QCOMPARE(f.t.dialogs->messages.size(), 1);
    const QString message = f.t.dialogs->messages.front();
    // The message names the state file's full path with the platform's separators, as well as the
    // fault.
    QVERIFY2(message.contains(QDir::toNativeSeparators(f.stateFile)), qPrintable(message));
    QVERIFY2(message.contains(phrase), qPrintable(message));
    QVERIFY(!f.main().isVisible());
    // A missing file must stay missing, so the start creates no file. A damaged file must still
    // hold exactly the bytes written above.
    if (damage == QLatin1String("missing"))
        QVERIFY(!QFile::exists(f.stateFile));
    else
        QCOMPARE(f.StateBytes(), bytes);
    // The state file is checked before any request goes to the group server.
    QVERIFY(f.server.Targets().empty());
}

void StartupTest::readOnlyStateFile_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("onCdRom");
    QTest::addColumn<QString>("message"); // "" = starts
    const QString cdrom = QStringLiteral(
        "ツキカゲはCD-"
        "ROMのまま使用することは出来ません。ＰＣ内任意のPATHにHolderごとコピーしてからご使用下さい。");
    // A registered start never needs to write the state file, so read-only is no obstacle.
    QTest::newRow("registered: only read, starts") << true << false << QString();
    QTest::newRow("unregistered on a CD-ROM: the CD-ROM message") << false << true << cdrom;
    // Even a registered installation is refused on a CD-ROM, so the CD-ROM check does not depend
    // on whether a write is needed.
    QTest::newRow("registered on a CD-ROM: the CD-ROM check") << true << true << cdrom;
    QTest::newRow("unregistered, not writable") << false << false << "unwritable";
}

// A state file that cannot be written only matters when the marker must be
// written; on a CD-ROM that is the CD-ROM's fault and said so.
void StartupTest::readOnlyStateFile()
{
    QFETCH(bool, registered);
    QFETCH(bool, onCdRom);
    QFETCH(QString, message);
    Fixture f;
    if (registered)
        QVERIFY(WriteNicknameRecord(f.stateFile, QStringLiteral("00012"), QStringLiteral("gg41gg42"))
            == StateFileError::None);
    // Every write permission is removed, leaving read for owner, group and others.
    QFile::setPermissions(
        f.stateFile, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    {
        QFile probe(f.stateFile);
        // Some users, such as root, can open the file for writing despite its permissions. That
        // would make the unwritable rows meaningless, so the test is skipped for them.
        if (probe.open(QIODevice::ReadWrite))
            QSKIP("a read-only file is still writable for this user (root)");
    }
    if (onCdRom)
        f.t.mounts->mounts.push_back(
            { QFileInfo(f.folder.path()).canonicalFilePath().toStdString(), "iso9660", "/dev/sr0" });
    const QByteArray before = f.StateBytes();
    const bool started = SplashLoad(f.c());
    // In every row the state file keeps its bytes, whether the start went on or was refused.
    QCOMPARE(f.StateBytes(), before);
    if (message.isEmpty()) {
        QVERIFY(started);
        QCOMPARE(f.c().registration.MemberNumber, QStringLiteral("00012"));
        return;
    }
    QVERIFY(!started);
    QCOMPARE(f.t.dialogs->messages.size(), 1);
    // For an unwritable file only the fault's phrase is checked, because the message also names
    // the file. The CD-ROM message is compared whole.
    if (message == QLatin1String("unwritable"))
        QVERIFY(f.t.dialogs->messages.front().contains(DescribeStateFileError(StateFileError::Unwritable)));
    else
        QCOMPARE(f.t.dialogs->messages.front(), message);
}

void StartupTest::boardAt1920x1080()
{
    // 28800 by 16200 is 1920 by 1080 at fifteen units to a pixel.
    const BoardMetrics m = ComputeBoardMetrics(28800, 16200);
    QCOMPARE(m.CardWidth, 2618);
    QCOMPARE(m.CardHeight, 2945);
    // The gap between neighbouring cards is ColumnStep − CardWidth = 3031 − 2618 = 413 units.
    QCOMPARE(m.ColumnStep, 3031);
    QCOMPARE(m.RowStep, 3240);
    QCOMPARE(m.GridLeft, 1152);
    QCOMPARE(m.GridTop, 54);
    QCOMPARE(SlotTopLeft(m, 1), QPoint(1152, 54));
    // Slot 10 opens the second row (y = RowStep), so each row holds nine slots.
    QCOMPARE(SlotTopLeft(m, 10), QPoint(1152, 3240));
    QCOMPARE(SlotTopLeft(m, 40), QPoint(1152 + 3 * 3031, 12960));
    // Slot 40 is in column 3 of the fifth row, but slot 41 is in column 5: 1152 + 5 × 3031 =
    // 16307. Column 4 of that row is left as a gap cell.
    QCOMPARE(SlotTopLeft(m, 41), QPoint(16307, 12960));
    // Slot 44 sits in column 8, the same right edge as the full rows above.
    QCOMPARE(SlotTopLeft(m, 44), QPoint(1152 + 8 * 3031, 12960));
    QCOMPARE(SlotLetter(0), QStringLiteral("A"));
    QCOMPARE(SlotLetter(26), QStringLiteral("Z"));
    // From SlotLetter(27) = "a" on, letters count up in order, so 44 gives "r".
    QCOMPARE(SlotLetter(27), QStringLiteral("a"));
    QCOMPARE(SlotLetter(44), QStringLiteral("r"));

    // The loaded screen places its controls from the same numbers.
    Fixture f;
    QVERIFY(MainScreenLoad(f.c()));
    MainWindow& main = f.main();
    QCOMPARE(main.Metrics().CardWidth, 2618);
    // TwipRect builds a pixel rectangle from the same layout units, so the slot geometry matches
    // ComputeBoardMetrics exactly.
    QCOMPARE(Control<PictureBox>(main, "BoardSlots", 1)->geometry(), TwipRect(1152, 54, 2618, 2945));
    QCOMPARE(Control<PictureBox>(main, "BoardSlots", 10)->geometry(), TwipRect(1152, 3240, 2618, 2945));
    QCOMPARE(Control<PictureBox>(main, "BoardSlots", 41)->geometry(), TwipRect(16307, 12960, 2618, 2945));
    QCOMPARE(Control<PressLabel>(main, "SlotLetters", 41)->pos(),
        Control<PictureBox>(main, "BoardSlots", 41)->pos());
    // Slot 41's letter is SlotLetter(41): counting from 27 = "a", 41 is "o".
    QCOMPARE(Control<PressLabel>(main, "SlotLetters", 41)->text(), QStringLiteral("o"));
    // StartTimeBox sits 10 units below the bottom of the last row (12960 + 2945).
    QCOMPARE(Control<QLineEdit>(main, "StartTimeBox")->y(), Px(12960 + 2945 + 10));
    // PlayerNameLabel spans the gap cell from the end of slot 40 to the start of 41.
    const int gapLeft = 1152 + 4 * 3031 - (3031 - 2618);
    // gapLeft = 1152 + 12124 − 413 = 12863, which is slot 40's right edge (1152 + 3 × 3031 +
    // 2618).
    QCOMPARE(
        Control<PressLabel>(main, "PlayerNameLabel")->geometry().topLeft(), QPoint(Px(gapLeft), Px(12960)));
    // The width 2 × 3031 − 2618 = 3444 runs from 12863 to slot 41's left edge at 16307.
    QCOMPARE(Control<PressLabel>(main, "PlayerNameLabel")->width(), Px(2 * 3031 - 2618));
    // TakeResultText sits directly under PlayerNameLabel, at the same x and half a card high (1472
    // units).
    QCOMPARE(Control<QLineEdit>(main, "TakeResultText")->y(),
        Control<PressLabel>(main, "PlayerNameLabel")->y()
            + Control<PressLabel>(main, "PlayerNameLabel")->height());
    QCOMPARE(
        Control<QLineEdit>(main, "TakeResultText")->x(), Control<PressLabel>(main, "PlayerNameLabel")->x());
    QCOMPARE(Control<QLineEdit>(main, "TakeResultText")->height(), Px(2945 / 2));
    QCOMPARE(Control<PictureBox>(main, "SharedPicture")->y(),
        Control<QPushButton>(main, "CardMeaningsButton")->y());
    // Nothing of the left column runs into the board.
    for (QWidget* w : std::initializer_list<QWidget*> { Control<QPushButton>(main, "QuitButton"),
             Control<QPushButton>(main, "CardMeaningsButton"),
             Control<QPushButton>(main, "InitialScreenButton"), Control<ClickPicture>(main, "CompactIcon") })
        QVERIFY2(w->geometry().right() < Control<PictureBox>(main, "BoardSlots", 1)->x(),
            qPrintable(w->objectName()));
}

void StartupTest::cdRomDetection_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("onCdRom");
    // "/media/cdrom0x" shares a prefix with the disc's mount, but the row below proves the match
    // is made on whole path components.
    QTest::newRow("on the disc") << "/media/cdrom0/tsukikage" << true;
    QTest::newRow("the disc's root") << "/media/cdrom0" << true;
    QTest::newRow("same prefix, other folder") << "/media/cdrom0x/tsukikage" << false;
    QTest::newRow("hard disk") << "/home/player/tsukikage" << false;
    // The fourth mount's type is "auto", not a disc format, but its device is /dev/sr1, so the
    // device alone marks it a CD-ROM.
    QTest::newRow("second drive by device") << "/mnt/dvd/t" << true;
    // A hard disk mounted inside the disc's path wins for folders beneath it, so the deepest
    // matching mount decides.
    QTest::newRow("hard disk mounted inside the disc's path") << "/media/cdrom0/hd/t" << false;
}

void StartupTest::cdRomDetection()
{
    QFETCH(QString, folder);
    QFETCH(bool, onCdRom);
    const std::vector<Mount> mounts { { "/", "ext4", "/dev/vda1" },
        { "/media/cdrom0", "iso9660", "/dev/sr0" }, { "/media/cdrom0/hd", "ext4", "/dev/vdb1" },
        { "/mnt/dvd", "auto", "/dev/sr1" } };
    QCOMPARE(IsOnCdRom(folder, mounts), onCdRom);
}

void StartupTest::noticeReopensOnLabel2()
{
    // The 100 retries of an empty notice take no time on the test clock, so
    // all of them fit the 20 s retry budget.
    Fixture f;
    QVERIFY(SplashLoad(f.c()));
    MainWindow& main = f.main();
    // The notice is closed first, so the click must open it again.
    SetNoticeOpen(f.c(), false);
    QVERIFY(Control<QPlainTextEdit>(main, "NoticeText")->isHidden()
        && Control<ClickLabel>(main, "CloseNoticeLabel")->isHidden());
    f.server.SetText(
        "/serial/g1/naiyou.txt", EncodeServerText(QStringLiteral("新しいお知らせ")).toStdString());
    // The log is cleared, so only the click's own requests are counted.
    f.server.ClearLog();
    QTest::mouseClick(Control<ClickLabel>(main, "WaitBanner"), Qt::LeftButton);
    QCOMPARE(Control<QPlainTextEdit>(main, "NoticeText")->toPlainText(), QStringLiteral("新しいお知らせ"));
    QVERIFY(Control<QPlainTextEdit>(main, "NoticeText")->isVisible());
    QVERIFY(Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible());
    // A non-empty notice is fetched exactly once.
    QCOMPARE(f.server.Targets(), std::vector<std::string> { "/serial/g1/naiyou.txt" });

    // An empty notice file: 100 attempts, then an empty, visible box.
    f.server.SetText("/serial/g1/naiyou.txt", "");
    f.server.ClearLog();
    QTest::mouseClick(Control<ClickLabel>(main, "WaitBanner"), Qt::LeftButton);
    // An empty answer is asked for again until 100 requests in all have gone out, and the box then
    // opens empty.
    QCOMPARE(f.server.CountOf("/serial/g1/naiyou.txt"), 100);
    QCOMPARE(Control<QPlainTextEdit>(main, "NoticeText")->toPlainText(), QString());
    QVERIFY(Control<QPlainTextEdit>(main, "NoticeText")->isVisible()
        && Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible());
}

void StartupTest::cardPressOpensExplanation()
{
    Fixture f;
    QVERIFY(SplashLoad(f.c()));
    // The explanation of card 12 lives at a doubled-slash target, like the polled files.
    f.server.SetText("//12.txt", EncodeServerText(QStringLiteral("急がば回れ")).toStdString());
    f.server.ClearLog();
    MainWindow& main = f.main();
    // Board slots are hidden on the idle screen, so slot 12 is shown to make it clickable.
    Control<PictureBox>(main, "BoardSlots", 12)->show();
    QTest::mouseClick(Control<PictureBox>(main, "BoardSlots", 12), Qt::LeftButton);
    QCOMPARE(f.server.Targets(), std::vector<std::string> { "//12.txt" });
    // Clicking the card creates the explanation window, and the main screen stays visible behind
    // it.
    QVERIFY(f.t->HasWindow<ExplanationWindow>());
    QVERIFY(f.t->window<ExplanationWindow>().isVisible());
    QCOMPARE(Control<QTextEdit>(f.t->window<ExplanationWindow>(), "ExplanationText")->toPlainText(),
        QStringLiteral("急がば回れ"));
    QVERIFY(main.isVisible());
}

// "かるたの意味": all 44 slots show with a border and their explanation
// picture; a missing picture leaves its slot empty and the rest still load.
void StartupTest::cardMeaningsBoard()
{
    Fixture f;
    QImage picture(40, 50, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    // Slot 7's picture is left out, to show that one missing file neither stops the board nor
    // shifts the other pictures.
    for (int k = 1; k <= 44; ++k)
        if (k != 7)
            QVERIFY(picture.save(f.folder.filePath(QStringLiteral("イメージ/%1e.jpg").arg(k))));
    QVERIFY(SplashLoad(f.c()));
    MainWindow& main = f.main();
    // The phase is forced to Match, so the button can be seen to put it back to Initial.
    f.c().match.MatchPhase = Phase::Match;
    QTest::mouseClick(Control<QPushButton>(main, "CardMeaningsButton"), Qt::LeftButton);

    QVERIFY(f.c().match.MatchPhase == Phase::Initial);
    for (int k = 1; k <= 44; ++k) {
        QVERIFY(Control<PictureBox>(main, "BoardSlots", k)->isVisible());
        // Every slot gets a box frame on this board, including slot 7 without a picture.
        QCOMPARE(Control<PictureBox>(main, "BoardSlots", k)->frameShape(), QFrame::Box);
        QCOMPARE(Control<PictureBox>(main, "BoardSlots", k)->HasPicture(), k != 7);
    }
    // Everything belonging to the idle and registration screens is hidden while the board shows
    // the meanings.
    for (QWidget* w : std::initializer_list<QWidget*> { Control<PictureBox>(main, "SharedPicture"),
             Control<QPlainTextEdit>(main, "NoticeText"), Control<ClickLabel>(main, "CloseNoticeLabel"),
             Control<QLineEdit>(main, "StatusLine"), Control<PictureBox>(main, "TitleArtwork"),
             Control<QPushButton>(main, "JoinButton"), Control<PressLabel>(main, "StartTimeCaption"),
             Control<QLabel>(main, "TitleLabel"), Control<QFrame>(main, "TitleFrame"),
             Control<PictureBox>(main, "RegistrationPanel") })
        QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
    QVERIFY(Control<QPushButton>(main, "CardMeaningsButton")->isVisible());
}

void StartupTest::mainScreenActivated()
{
    Fixture f;
    QVERIFY(SplashLoad(f.c()));
    MainWindow& main = f.main();
    Control<PictureBox>(main, "RegistrationPanel")->show();
    Control<PictureBox>(main, "ReturnHiddenPicture")->show();
    f.c().match.ReadingSoundFile = f.folder.filePath(QStringLiteral("音声/b12.mp3"));
    // A reading sound is opened, so the activation can be seen to release it.
    f.t.sounds->Play(f.c().match.ReadingSoundFile);
    f.t->window<SplashWindow>().show();

    // MainScreenActivated is called directly, without any window switch; activationsAsDescribed
    // covers the real ways back.
    MainScreenActivated(f.c());
    QVERIFY(Control<PictureBox>(main, "RegistrationPanel")->isHidden());
    QVERIFY(Control<PictureBox>(main, "ReturnHiddenPicture")->isHidden());
    QVERIFY(f.t->window<SplashWindow>().isHidden());
    QVERIFY(!f.t.sounds->IsOpen(f.c().match.ReadingSoundFile));

    // Before the load finished the flag is 0: the panel stays as it is.
    f.c().registration.NicknamePanelFlag = 0;
    Control<PictureBox>(main, "RegistrationPanel")->show();
    MainScreenActivated(f.c());
    QVERIFY(Control<PictureBox>(main, "RegistrationPanel")->isVisible());
}

void StartupTest::labelsActOnALeftClick_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("button"); // Qt::MouseButton
    QTest::addColumn<bool>("releasedOutside");
    QTest::addColumn<bool>("acts");
    // The same four clicks are tried on both labels, and only the plain left click inside acts.
    for (const char* control : { "WaitBanner", "CompactIcon" }) {
        const QString name = QString::fromLatin1(control);
        QTest::addRow("%s: left click", control) << name << int(Qt::LeftButton) << false << true;
        QTest::addRow("%s: right click", control) << name << int(Qt::RightButton) << false << false;
        QTest::addRow("%s: middle click", control) << name << int(Qt::MiddleButton) << false << false;
        QTest::addRow("%s: left press, released elsewhere", control)
            << name << int(Qt::LeftButton) << true << false;
    }
}

// The message label (it opens the notice) and the compact-window icon act on
// a left click, like every other clickable label: another button, or a
// press let go away from the control, does nothing.
void StartupTest::labelsActOnALeftClick()
{
    QFETCH(QString, control);
    QFETCH(int, button);
    QFETCH(bool, releasedOutside);
    QFETCH(bool, acts);
    Fixture f;
    QVERIFY(SplashLoad(f.c()));
    MainWindow& main = f.main();
    SetNoticeOpen(f.c(), false);
    f.server.ClearLog();
    // The control is looked up by the row's name on the main screen, and a missing name fails the
    // test.
    QWidget* target = main.Control(QLatin1String(control.toLatin1()));
    QVERIFY(target);
    // WaitBanner is hidden on the idle screen, so it is shown to receive the mouse.
    target->show();

    const auto mouseButton = Qt::MouseButton(button);
    const QPoint inside = target->rect().center();
    QTest::mousePress(target, mouseButton, {}, inside);
    // A release at (−20, −20) lies outside the control's rectangle, so the press is let go away
    // from it.
    QTest::mouseRelease(target, mouseButton, {}, releasedOutside ? QPoint(-20, -20) : inside);

    // The notice counts as opened if it was fetched or its box is visible, which covers both an
    // empty and a filled answer.
    const bool noticeOpened = f.server.CountOf("/serial/g1/naiyou.txt") > 0
        || Control<QPlainTextEdit>(main, "NoticeText")->isVisible();
    const bool compactShown = f.t->HasWindow<CompactWindow>() && f.t->window<CompactWindow>().isVisible();
    if (control == QLatin1String("WaitBanner")) {
        QCOMPARE(noticeOpened, acts);
        QVERIFY(!compactShown);
    } else {
        QCOMPARE(compactShown, acts);
        // The compact icon hides the main screen when it shows the compact window, so the main
        // screen is hidden exactly when the click acts.
        QCOMPARE(main.isHidden(), acts);
        QVERIFY(!noticeOpened);
    }
}

void StartupTest::activationsAsDescribed_data()
{
    QTest::addColumn<QString>("way");
    // True means the overlay picture and registration panel were hidden and the local reading was
    // released.
    QTest::addColumn<bool>("activated"); // the main screen's "becomes active" work ran
    QTest::newRow("another program takes the focus and gives it back") << QStringLiteral("program") << false;
    QTest::newRow("初期画面へ on the main screen") << QStringLiteral("initial") << false;
    QTest::newRow("back from the compact window") << QStringLiteral("compact") << true;
    QTest::newRow("the results closed") << QStringLiteral("results") << true;
    QTest::newRow("a card's explanation closed") << QStringLiteral("explanation") << true;
}

// The main screen's "becomes active" work (overlay picture and registration
// panel hidden, the card's local reading released) runs when the main screen
// comes back from another screen of the client, not when the player comes
// back from another program: in venue mode the local reading of the card in
// play goes on.
void StartupTest::activationsAsDescribed()
{
    QFETCH(QString, way);
    QFETCH(bool, activated);
    Fixture f;
    QVERIFY(SplashLoad(f.c()));
    Client& c = f.c();
    MainWindow& main = f.main();
    QVERIFY(main.isVisible());
    // The window is activated, then the test clock runs until the window system reports it active
    // or one second of that clock passes.
    const auto activeNow = [&](QWidget& window) {
        window.activateWindow();
        return f.t.clock->RunUntil([&] { return window.isActiveWindow(); }, std::chrono::seconds(1));
    };
    QVERIFY(activeNow(main));
    // A card in play in venue mode: its local reading sounds.
    c.match.VenueText = QStringLiteral("remortdesu");
    c.match.ReadingSoundFile = f.folder.filePath(QStringLiteral("音声/b12.mp3"));
    // The reading sound is open before the switch, so a released sound shows that the activation
    // work ran.
    f.t.sounds->Play(c.match.ReadingSoundFile);
    Control<PictureBox>(main, "RegistrationPanel")->show();
    Control<PictureBox>(main, "ReturnHiddenPicture")->show();

    if (way == QLatin1String("program")) {
        // A separate top-level window takes the activation away from the main screen and then
        // gives it back.
        QWidget other;
        other.setWindowTitle(QStringLiteral("another program"));
        other.resize(300, 200);
        other.show();
        QVERIFY(activeNow(other));
        QVERIFY(!main.isActiveWindow());
        QVERIFY(activeNow(main));
    } else if (way == QLatin1String("initial")) {
        // The initial screen shows the registration panel itself.
        QTest::mouseClick(Control<QPushButton>(main, "InitialScreenButton"), Qt::LeftButton);
    } else if (way == QLatin1String("compact")) {
        QTest::mouseClick(Control<ClickPicture>(main, "CompactIcon"), Qt::LeftButton);
        QVERIFY(main.isHidden());
        // Leaving the compact window through its BackButton brings the main screen back.
        QTest::mouseClick(Control<QPushButton>(f.t->window<CompactWindow>(), "BackButton"), Qt::LeftButton);
    } else if (way == QLatin1String("results")) {
        ShowResultsScreen(c);
        QVERIFY(main.isHidden());
        // Closing the results window brings the main screen back from another screen of the
        // client.
        QTest::mouseClick(Control<QPushButton>(f.t->window<ResultsWindow>(), "CloseButton"), Qt::LeftButton);
    } else {
        ShowCardExplanation(c, 12);
        QVERIFY(f.t->window<ExplanationWindow>().isVisible());
        QTest::mouseClick(
            Control<QPushButton>(f.t->window<ExplanationWindow>(), "BackButton"), Qt::LeftButton);
    }
    // 100 ms on the test clock lets queued activation and show events run before the checks.
    f.t.clock->RunFor(std::chrono::milliseconds(100));

    QVERIFY(main.isVisible());
    QCOMPARE(f.t.sounds->IsOpen(c.match.ReadingSoundFile), !activated);
    QCOMPARE(Control<PictureBox>(main, "ReturnHiddenPicture")->isHidden(), activated);
    // The registration panel is not checked after "初期画面へ", since the initial screen shows that
    // panel itself.
    if (way != QLatin1String("initial"))
        QCOMPARE(Control<PictureBox>(main, "RegistrationPanel")->isHidden(), activated);
}

// Every control a screen-state table names is a control of the main screen.
void StartupTest::screenStatesNameRealControls()
{
    Fixture f;
    MainWindow& main = f.main();
    // Every control named by any screen-state table must be found on a loaded main screen.
    for (const NamedScreenState& named : AllScreenStates())
        for (const ControlVisibility& entry : named.state.controls) {
            const QLatin1String name(entry.control);
            // BoardSlots and SlotLetters are arrays reached by index, so a lookup by name alone
            // would not find them, and they are exempted.
            const bool array = name == QLatin1String("BoardSlots") || name == QLatin1String("SlotLetters");
            // The failure message names both the screen state and the control, so the faulty table
            // entry is easy to find.
            QVERIFY2(array || main.Control(name), qPrintable(QStringLiteral("%1: %2").arg(named.name, name)));
        }
}

TSUKIKAGE_TEST_MAIN_1080(StartupTest)
#include "test_startup.moc"
