#include "app/Startup.h"

#include "app/Client.h"
#include "app/Form3.h"
#include "app/Form7.h"
#include "app/TimeService.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"
#include "util/Sound.h"
#include "util/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>

namespace tsukikage {

namespace {

const QString kNoInternet = QStringLiteral(
    "インターネット接続が出来ていない様です。ツキカゲはインターネット接続が出来ていない時は使用できません。");
const QString kOnCdRom = QStringLiteral(
    "ツキカゲはCD-"
    "ROMのまま使用することは出来ません。ＰＣ内任意のPATHにHolderごとコピーしてからご使用下さい。");
const QString kWrongWeekday = QStringLiteral("本日は曜日が違うため使用できません。");

// A fatal start-up condition: the message stands alone on the screen, then
// the program ends.
bool EndWithMessage(Client& c, const QString& message)
{
    c.form3().hide();
    c.dialogs().ShowMessage(message);
    c.dialogs().EndProgram();
    return false;
}

QSize ScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1920, 1080);
}

bool IsUnder(const QString& path, const QString& mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// The window's outer top-left corner at the screen's, its size the
// screen's; a window manager then keeps it maximised.
void PlaceFullScreen(QWidget& window, const QSize& screen)
{
    window.move(0, 0);
    window.resize(screen);
}

} // namespace

QString ProgramFolder()
{
    const QByteArray fromEnvironment = qgetenv("TSUKIKAGE_APP_FOLDER");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(fromEnvironment));
    return QCoreApplication::applicationDirPath();
}

bool IsOnCdRom(const QString& folder, const std::vector<Mount>& mounts)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    const Mount* holder = nullptr;
    for (const Mount& mount : mounts) {
        const QString point = QString::fromStdString(mount.mountPoint);
        if (IsUnder(path, point)
            && (!holder || point.size() >= static_cast<qsizetype>(holder->mountPoint.size())))
            holder = &mount;
    }
    if (!holder)
        return false;
    return holder->fileSystem == "iso9660" || holder->fileSystem == "udf"
        || holder->source.rfind("/dev/sr", 0) == 0;
}

QString StateFileProblemMessage(const QString& path, StateFileError error)
{
    return QStringLiteral("設定ファイル「%1」を使用できません。%2\n"
                          "グループの管理者から受け取ったツキカゲをもう一度インストールして下さい。")
        .arg(QDir::toNativeSeparators(path), DescribeStateFileError(error));
}

bool SplashLoad(Client& c)
{
    c.ShownImageKey = QStringLiteral("start");
    c.ImageKey = QStringLiteral("no");
    c.NicknamePanelFlag = 0;

    Form3& splash = c.form3();
    const QSize screen = ScreenSize();
    const int left = static_cast<int>((screen.width() * 15 - splash.width() * 15) / 2);
    const int top = static_cast<int>((screen.height() * 15 - splash.height() * 15) * 0.4);
    splash.move(Px(left), Px(top));
    splash.show();
    BringToFront(&splash);

    if (!MainScreenLoad(c))
        return false;

    Form7& main = c.form7();
    main.Command1->hide();
    main.Text9->hide();
    main.Label1->hide();
    WaitHundredths(c, 20);
    splash.hide(); // takes the focus from the splash: the main screen comes up
    return true;
}

bool MainScreenLoad(Client& c)
{
    Form7& main = c.form7();
    // Maximised; the shared picture's top edge level with Command6.
    main.setWindowState(Qt::WindowMaximized);
    main.Image5->move(main.Image5->x(), main.Command6->y());

    // Start values read by timer handlers during the waits below.
    c.ReadingCode = QStringLiteral("no");
    c.LastReadingCode = QStringLiteral("no");
    c.PlayerName = QStringLiteral("dummy");
    c.ImageFetchCounter = 20241350;

    c.AppFolder = ProgramFolder();

    // The nickname record. A state file that cannot be used stops the
    // start-up before anything is written to it. A file that cannot be
    // written on a CD-ROM is the CD-ROM's fault, and is reported as that.
    auto stateFileProblem = [&c](StateFileError error) {
        if (error == StateFileError::Unwritable && IsOnCdRom(c.AppFolder, c.mounts().List()))
            return EndWithMessage(c, kOnCdRom);
        return EndWithMessage(c, StateFileProblemMessage(c.StateFile(), error));
    };
    if (const StateFileError problem = CheckStateFile(c.StateFile()); problem != StateFileError::None)
        return stateFileProblem(problem);
    const auto record = ReadNicknameRecord(c);
    if (!record.ok())
        return stateFileProblem(record.error);
    const bool registered = record.value.registered;
    if (registered) {
        c.NicknameCode = record.value.nicknameCode;
        c.MemberNumber = record.value.memberNumber;
    } else {
        if (const StateFileError written = WriteUnregisteredMarker(c); written != StateFileError::None)
            return stateFileProblem(written);
        c.NicknameCode.clear();
        main.Label7->show();
    }

    // Server root and group.
    const auto root = ReadScrambledField(c, kServerRootPosition);
    const auto group = ReadScrambledField(c, kGroupIdPosition);
    if (!root.ok())
        return stateFileProblem(root.error);
    if (!group.ok())
        return stateFileProblem(group.error);
    c.ServerRoot = root.value;
    c.GroupId = group.value;

    // The group's days and session label.
    c.RequestPath = QStringLiteral("serial/") + c.GroupId + QStringLiteral("/youbi.txt");
    FetchRelative(c);
    c.GroupWeekdays = c.LastResponse;
    c.RequestPath = QStringLiteral("serial/") + c.GroupId + QStringLiteral("/jikoku.txt");
    FetchRelative(c);
    c.GroupSessionLabel = c.LastResponse;

    // Today's date doubles as the internet check.
    c.ServerDate = QStringLiteral("1900/01/01");
    serbertime(c);
    WaitHundredths(c, 50);
    if (c.ServerDate < QStringLiteral("2000/01/01"))
        return EndWithMessage(c, kNoInternet);

    // The client must be copied off a CD-ROM before it is used.
    if (IsOnCdRom(c.AppFolder, c.mounts().List()))
        return EndWithMessage(c, kOnCdRom);

    // Only on the group's days of the week.
    WaitHundredths(c, 450);
    const QString today = QString::number(c.clock().Weekday());
    if (!c.GroupWeekdays.contains(today))
        return EndWithMessage(c, kWrongWeekday);

    main.Picture1->show();
    main.Text11->resize(main.Text11->width(), Px(6945));

    // Start time and notice. From here on a failure only leaves a box empty.
    QString start = FetchText(c, QStringLiteral("yotei.txt"));
    if (start.size() >= 2 && start.at(1) == QLatin1Char(':'))
        start.prepend(QLatin1Char('0'));
    main.Text8->setText(start);

    FetchRelativeRetrying(c, QStringLiteral("serial/") + c.GroupId + QStringLiteral("/naiyou.txt"));
    DecodeServerText(c, c.RetriedResponse);
    main.Text11->setPlainText(ForTextBox(c.LastResponse));
    main.Text11->show();
    main.Label4->show();

    // The initial screen; Picture2 is hidden whenever it becomes active.
    c.MatchPhase = 0;
    c.NicknamePanelFlag = 1;

    // Full screen, the board and the controls placed relative to it.
    const QSize screen = ScreenSize();
    PlaceFullScreen(main, screen);
    main.LayOutBoard(screen);

    // Visibility as the idle screen shows it; the start wait begins.
    for (int i = 1; i <= 50; ++i)
        main.Image1[i]->hide();
    for (int i = 0; i <= 44; ++i)
        main.Label10[i]->hide();
    main.Text8->hide();
    main.Label7->setVisible(!registered);
    main.Label6->hide();
    main.Label5->hide();
    main.Text2->hide();
    main.Picture2->hide();
    main.Command1->hide();
    main.Label1->hide();
    main.Text9->hide();
    main.Label3->hide();
    main.Text5->hide();
    main.Picture1->show();
    main.Image5->hide();
    main.Image3->hide();
    main.Timer5.start();
    main.SetLoaded();
    return true;
}

void ShowMainScreen(Client& c)
{
    if (!c.HasForm7() || !c.form7().IsLoaded())
        return;
    Form7& main = c.form7();
    PlaceFullScreen(main, ScreenSize());
    main.show();
    BringToFront(&main);
}

void MainScreenActivated(Client& c)
{
    Form7& main = c.form7();
    main.Image3->hide();
    if (c.NicknamePanelFlag == 1)
        main.Picture2->hide();
    CloseSoundFile(c, c.ReadingSoundFile);
    c.form3().hide();
}

} // namespace tsukikage
