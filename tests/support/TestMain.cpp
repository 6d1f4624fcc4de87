#include "support/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace tsukikage::test {

std::optional<TestScreen> ScreenFromEnvironment()
{
    const QString named = qEnvironmentVariable("TSUKIKAGE_TEST_SCREEN");
    if (named.isEmpty())
        return TestScreen {};
    const QRegularExpression form(QStringLiteral(R"(^(\d+)x(\d+)(?:@(\d+(?:\.\d+)?))?$)"));
    const QRegularExpressionMatch match = form.match(named);
    if (!match.hasMatch())
        return std::nullopt;
    TestScreen screen;
    screen.size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    if (match.hasCaptured(3))
        screen.scale = match.captured(3).toDouble();
    if (screen.size.isEmpty() || screen.scale <= 0)
        return std::nullopt;
    return screen;
}

ScreenArguments::ScreenArguments(int argc, char** argv, const TestScreen& screen)
{
    const int width = screen.size.width();
    const int height = screen.size.height();
    const QString name = QStringLiteral("tsukikage-screen-%1x%2-%3.json")
                             .arg(width)
                             .arg(height)
                             .arg(QCoreApplication::applicationPid());
    // The platform's arguments are separated by ":", so a path with a drive
    // letter (Windows) cannot be one: there the file goes to the working
    // folder and is named without its folder.
    QString path = QDir::temp().filePath(name);
    if (path.contains(QLatin1Char(':')))
        path = name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(
            QStringLiteral(R"({"windowFrameMargins": false, "screens": [{"name": "screen1", "x": 0, "y": 0,
            "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                .arg(width)
                .arg(height)
                .toUtf8());
        file.close();
    }
    // The desktop's scale factor, as a player sets it: Qt lays windows out
    // in logical pixels and paints them at the device pixel ratio.
    if (screen.scale != 1.0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(screen.scale));
    for (int i = 0; i < argc; ++i)
        strings_.emplace_back(argv[i]);
    strings_.insert(strings_.begin() + 1, { "-platform", "offscreen:configfile=" + path.toStdString() });
    for (std::string& argument : strings_)
        pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
    argc_ = static_cast<int>(strings_.size());
}

} // namespace tsukikage::test
