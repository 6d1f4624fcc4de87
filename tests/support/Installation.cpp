#include "support/Installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace tsukikage::test {

QString BuiltProgram(const QString& name)
{
    return QStringLiteral(TSUKIKAGE_BINARY_DIR "/") + name;
}

QString PrepareInstallation(const QString& folder, const QString& serverRoot, const QString& groupId)
{
    QDir dir(folder);
    dir.mkpath(QStringLiteral("イメージ"));
    dir.mkpath(QStringLiteral("音声"));
    const QString stateFile = dir.filePath(QStringLiteral("120.rmt"));
    QProcess preparer;
    preparer.start(BuiltProgram(QStringLiteral("tsukikage-prepare-state")),
        { QStringLiteral("--server-root"), serverRoot, QStringLiteral("--group"), groupId, stateFile });
    if (!preparer.waitForFinished(30000) || preparer.exitStatus() != QProcess::NormalExit
        || preparer.exitCode() != 0)
        return QString();
    return stateFile;
}

} // namespace tsukikage::test
