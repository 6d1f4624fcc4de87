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

QString UseScreen1920x1080()
{
    const QString path = QDir::temp().filePath(
        QStringLiteral("tsukikage-screen-1920x1080-%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(
            R"({"windowFrameMargins": false, "screens": [{"name": "screen1", "x": 0, "y": 0, "width": 1920, "height": 1080,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toLocal8Bit());
    return path;
}

} // namespace tsukikage::test
