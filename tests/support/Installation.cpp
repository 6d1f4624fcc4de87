/*
 * Builds a client installation for tests. It creates the two media folders, runs the built
 * state-preparing program to write the state file, optionally writes a nickname record, and then
 * starts the client through SplashLoad. ServeIdleGroup fills a ScriptedServer with the texts a
 * group's server holds between matches.
 */
#include "support/Installation.h"

#include "app/Startup.h"
#include "core/Protocol.h"
#include "core/StateFile.h"
#include "net/ServerTextCodec.h"
#include "support/ScriptedServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace tsukikage::test {

QString BuiltProgram(const QString& name)
{
    // TSUKIKAGE_BINARY_DIR must be a string literal, since it is joined to "/" at compile time.
    return QStringLiteral(TSUKIKAGE_BINARY_DIR "/") + name;
}

QString PrepareInstallation(const QString& folder, const QString& serverRoot, const QString& groupId)
{
    QDir dir(folder);
    dir.mkpath(QStringLiteral("イメージ"));
    dir.mkpath(QStringLiteral("音声"));
    const QString stateFile = dir.filePath(QLatin1String(kStateFileName));
    QProcess preparer;
    preparer.start(BuiltProgram(QStringLiteral("tsukikage-prepare-state")),
        { QStringLiteral("--server-root"), serverRoot, QStringLiteral("--group"), groupId, stateFile });
    // A run longer than 30 s, a crash or a nonzero exit gives an empty path, which StartClient
    // treats as failure.
    if (!preparer.waitForFinished(30000) || preparer.exitStatus() != QProcess::NormalExit
        || preparer.exitCode() != 0)
        return QString();
    return stateFile;
}

void ServeIdleGroup(ScriptedServer& server)
{
    server.SetText("/serial/g1/youbi.txt", "1234567");
    server.SetText("/serial/g1/jikoku.txt", "A");
    server.SetText("/cgi-bin/json", R"({"st": 1700000000})");
    server.SetText("/yotei.txt", "19:30:00");
    // Both targets are served because FetchSchedule and FetchScheduleAtRoot ask for different
    // paths.
    server.SetText("//yotei.txt", "19:30:00");
    // The notice is stored in the server's text encoding, the form the client reads.
    server.SetText("/serial/g1/naiyou.txt", EncodeServerText(QStringLiteral("お知らせ")).toStdString());
    server.SetText("/busyvoice/count.dat", "no");
    server.SetText("//restart.dat", "0");
    server.SetText("//rest.txt", "0");
    server.SetText("/freeOne/gazou.dat", "no");
}

bool StartClient(Client& c, const ScriptedServer& server, const QString& folder, const QString& memberNumber,
    const QString& nickname)
{
    const QString stateFile
        = PrepareInstallation(folder, QString::fromStdString(server.Root()), QStringLiteral("g1"));
    if (stateFile.isEmpty())
        return false;
    // Without a member number no nickname record is written. A failed write stops the start before
    // the client loads.
    if (!memberNumber.isEmpty()
        && WriteNicknameRecord(stateFile, memberNumber, EncodeServerText(nickname)) != StateFileError::None)
        return false;
    return SplashLoad(c);
}

} // namespace tsukikage::test
