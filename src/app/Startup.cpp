#include "app/Startup.h"

#include "core/Client.h"
#include "core/Protocol.h"
#include "match/InitialScreen.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"
#include "net/TimeService.h"
#include "schedule/Schedule.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/ScreenStates.h"
#include "screens/SplashWindow.h"
#include "util/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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
    c.window<SplashWindow>().hide();
    c.dialogs().ShowMessage(message);
    c.dialogs().EndProgram(kExitRefused);
    return false;
}

// A state file that cannot be used stops the start-up before anything is
// written to it. A file that cannot be written on a CD-ROM is the CD-ROM's
// fault, and is reported as that.
bool EndWithStateFileProblem(Client& c, StateFileError error)
{
    if (error == StateFileError::Unwritable && IsOnCdRom(c.session.AppFolder, c.mounts().List()))
        return EndWithMessage(c, kOnCdRom);
    return EndWithMessage(c, StateFileProblemMessage(c.StateFile(), error));
}

} // namespace

QString ProgramFolder(const Client& c)
{
    const ClientOptions& options = c.options();
    if (!options.programFolder.isEmpty())
        return QDir::cleanPath(options.programFolder);
    // A folder copied whole (program and kit together) runs where it lies.
    const QString executable = options.executableFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                  : options.executableFolder;
    if (QFileInfo::exists(QDir(executable).filePath(QLatin1String(kStateFileName))))
        return QDir::cleanPath(executable);
    // An installed program: the kit lies in the player's own data folder.
    const QString user = options.userDataFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        : options.userDataFolder;
    return QDir::cleanPath(user);
}

QString MissingKitMessage(const QString& folder)
{
    return QStringLiteral(
        "ツキカゲを使う準備がまだできていません。\n"
        "グループの管理者から受け取ったキットの中身（%1 と「イメージ」「音声」のフォルダ）を"
        "次のフォルダに入れてから、もう一度起動して下さい。\n%2")
        .arg(QLatin1String(kStateFileName), QDir::toNativeSeparators(folder));
}

QString StateFileProblemMessage(const QString& path, StateFileError error)
{
    return QStringLiteral("設定ファイル「%1」を使用できません。%2\n"
                          "グループの管理者から受け取ったツキカゲをもう一度インストールして下さい。")
        .arg(QDir::toNativeSeparators(path), DescribeStateFileError(error));
}

bool SplashLoad(Client& c)
{
    c.sharedImage.ShownImageKey = kStartImage;
    c.sharedImage.ImageKey = kNoImage;
    c.registration.NicknamePanelFlag = 0;

    SplashWindow& splash = c.window<SplashWindow>();
    const QSize screen = ScreenSize();
    const int left = static_cast<int>((screen.width() * 15 - splash.width() * 15) / 2);
    const int top = static_cast<int>((screen.height() * 15 - splash.height() * 15) * 0.4);
    splash.move(Px(left), Px(top));
    splash.show();
    BringToFront(&splash);

    if (!MainScreenLoad(c))
        return false;

    ApplyScreenState(c, kMainScreenLoaded);
    WaitHundredths(c, 20);
    splash.hide(); // takes the focus from the splash: the main screen comes up
    return true;
}

bool MainScreenLoad(Client& c)
{
    MainWindow& main = c.window<MainWindow>();
    // Full screen; the shared picture's top edge level with CardMeaningsButton.
    main.setWindowState(Qt::WindowFullScreen);
    main.AlignSharedPicture();

    // Start values read by timer handlers during the waits below.
    c.match.ReadingCode = kNoReading;
    c.match.LastReadingCode = kNoReading;
    c.match.PlayerName = kDummyPlayer;
    c.sharedImage.ImageFetchCounter = 20241350;
    if (!FindInstallation(c) || !LoadNicknameRecord(c) || !LoadGroupSettings(c) || !CheckMayRun(c))
        return false;
    ShowIdleMainScreen(c);
    return true;
}

bool FindInstallation(Client& c)
{
    c.session.AppFolder = ProgramFolder(c);
    // Nothing named and no kit found: a new player who has installed the
    // program but not yet put the group's kit in place. Nothing is written,
    // not even the folder.
    if (c.options().programFolder.isEmpty() && !QFileInfo::exists(c.StateFile()))
        return EndWithMessage(c, MissingKitMessage(c.session.AppFolder));
    // A group whose server has a certificate of its own authority hands the
    // authority out with the kit. It is trusted besides the system's; the
    // server's certificate is verified either way.
    const QString groupCertificates
        = QDir(c.session.AppFolder).filePath(QLatin1String(kGroupCertificatesFile));
    if (QFileInfo::exists(groupCertificates))
        c.http().TrustAlso(groupCertificates.toStdString());
    return true;
}

bool LoadNicknameRecord(Client& c)
{
    if (const StateFileError problem = CheckStateFile(c); problem != StateFileError::None)
        return EndWithStateFileProblem(c, problem);
    const auto record = ReadNicknameRecord(c);
    if (!record.ok())
        return EndWithStateFileProblem(c, record.error);
    if (record.value.registered) {
        c.registration.NicknameCode = record.value.nicknameCode;
        c.registration.MemberNumber = record.value.memberNumber;
        return true;
    }
    if (const StateFileError written = WriteUnregisteredMarker(c); written != StateFileError::None)
        return EndWithStateFileProblem(c, written);
    c.registration.NicknameCode.clear();
    ApplyScreenState(c, kRegistrationPrompted);
    return true;
}

bool LoadGroupSettings(Client& c)
{
    const auto root = ReadScrambledField(c, kServerRootPosition);
    if (!root.ok())
        return EndWithStateFileProblem(c, root.error);
    const auto group = ReadScrambledField(c, kGroupIdPosition);
    if (!group.ok())
        return EndWithStateFileProblem(c, group.error);
    c.session.ServerRoot = root.value;
    c.session.GroupId = group.value;

    c.session.GroupWeekdays = FetchGroupWeekdays(c).value_or(QString());
    c.session.GroupSessionLabel = FetchGroupSessionLabel(c).value_or(QString());
    return true;
}

bool CheckMayRun(Client& c)
{
    // Today's date doubles as the internet check.
    c.session.ServerDate = kNoDate;
    FetchServerDate(c);
    WaitHundredths(c, 50);
    if (c.session.ServerDate < QStringLiteral("2000/01/01"))
        return EndWithMessage(c, kNoInternet);

    // The client must be copied off a CD-ROM before it is used.
    if (IsOnCdRom(c.session.AppFolder, c.mounts().List()))
        return EndWithMessage(c, kOnCdRom);

    // Only on the group's days of the week.
    WaitHundredths(c, 450);
    const QString today = QString::number(c.clock().Weekday());
    if (!c.session.GroupWeekdays.contains(today))
        return EndWithMessage(c, kWrongWeekday);
    return true;
}

void ShowIdleMainScreen(Client& c)
{
    MainWindow& main = c.window<MainWindow>();
    ApplyScreenState(c, kTitleArtworkShown);
    main.SetNoticeHeight(6945);

    // Start time and notice. From here on a failure only leaves a box empty.
    QString start = FetchSchedule(c).value_or(QString());
    if (start.size() >= 2 && start.at(1) == QLatin1Char(':'))
        start.prepend(QLatin1Char('0'));
    SetStartTime(c, start);
    LoadNotice(c);

    // The initial screen; RegistrationPanel is hidden whenever it becomes active.
    c.match.MatchPhase = Phase::Initial;
    c.registration.NicknamePanelFlag = 1;

    // Full screen, the board and the controls placed relative to it.
    CoverScreen(main);
    main.LayOutBoard(ScreenSize());

    ShowIdleScreen(c);
    main.BeginStartWait();
    main.SetLoaded();
}

} // namespace tsukikage
