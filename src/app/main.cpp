// ツキカゲ: the client of a karuta group's scheduled online matches.
#include "app/Startup.h"
#include "app/Windows.h"
#include "core/Protocol.h"
#include "platform/BundledFonts.h"
#include "platform/SystemPlatform.h"
#include "record/Record.h"
#include "screens/Artwork.h"
#include "screens/Widgets.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStandardPaths>

#ifndef TSUKIKAGE_TIME_SERVICE_URL
// This empty default leaves the time URL empty when neither the command line nor
// TSUKIKAGE_TIME_URL gives one.
#define TSUKIKAGE_TIME_SERVICE_URL ""
#endif

namespace {

// The command line, else the environment, else the build's setting.
tsukikage::ClientOptions ReadOptions(const QApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("ツキカゲ: オンラインかるた対戦のクライアント"));
    parser.addHelpOption();
    const QCommandLineOption folder(QStringLiteral("folder"),
        QStringLiteral("The installation folder with the state file %1 (TSUKIKAGE_APP_FOLDER); default: "
                       "the program's folder when it holds %1, else the player's data folder "
                       "(~/.local/share/tsukikage; on Windows %LOCALAPPDATA%\\tsukikage).")
            .arg(QLatin1String(tsukikage::kStateFileName)),
        QStringLiteral("DIR"));
    const QCommandLineOption timeUrl(QStringLiteral("time-url"),
        QStringLiteral("URL of the JSON time service (TSUKIKAGE_TIME_URL); default: the group server's "
                       "/cgi-bin/json."),
        QStringLiteral("URL"));
    parser.addOption(folder);
    parser.addOption(timeUrl);
    // process handles --help itself and stops the program on an unknown option, before any window
    // or client exists.
    parser.process(app);

    // An option given on the command line wins even when its value is empty; otherwise a non-empty
    // environment variable is used; otherwise the fallback. Example: no --folder and
    // TSUKIKAGE_APP_FOLDER unset give an empty programFolder.
    const auto pick
        = [&parser](const QCommandLineOption& option, const char* variable, const QString& fallback) {
              if (parser.isSet(option))
                  return parser.value(option);
              const QString fromEnvironment = qEnvironmentVariable(variable);
              return fromEnvironment.isEmpty() ? fallback : fromEnvironment;
          };
    tsukikage::ClientOptions options;
    // An empty programFolder lets the start-up look in the executable's folder and then in the
    // player's data folder, both of which are filled in below.
    options.programFolder = pick(folder, "TSUKIKAGE_APP_FOLDER", QString());
    options.timeServiceUrl = pick(timeUrl, "TSUKIKAGE_TIME_URL", QStringLiteral(TSUKIKAGE_TIME_SERVICE_URL));
    options.executableFolder = QCoreApplication::applicationDirPath();
    options.userDataFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tsukikage"));
    QApplication::setApplicationDisplayName(QStringLiteral("ツキカゲ"));
    QApplication::setWindowIcon(tsukikage::AppIcon());
    // The client goes on while only its compact window or none is shown.
    QApplication::setQuitOnLastWindowClosed(false);
    // Fonts and their substitutions are installed before the client makes any window.
    tsukikage::LoadBundledFonts(QCoreApplication::applicationDirPath());
    tsukikage::InstallFontSubstitutions();

    // The platform and the options are moved into the client.
    auto client = tsukikage::MakeClient(tsukikage::MakeSystemPlatform(), ReadOptions(app));
    tsukikage::KeepRecord(*client);
    // False means the start-up has already shown its message and asked to end the program, so the
    // event loop is never entered and kExitRefused is returned.
    if (!tsukikage::SplashLoad(*client))
        return tsukikage::kExitRefused;
    return QApplication::exec();
}
