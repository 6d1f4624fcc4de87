#include "support/TestMain.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace tsukikage::test {

ScreenArguments::ScreenArguments(int argc, char** argv)
{
    const QString path
        = QDir::temp().filePath(QStringLiteral("tsukikage-screen-1920x1080-%1.json").arg(::getpid()));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(R"({"windowFrameMargins": false, "screens": [{"name": "screen1", "x": 0, "y": 0,
            "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
    }
    for (int i = 0; i < argc; ++i)
        strings_.emplace_back(argv[i]);
    strings_.insert(strings_.begin() + 1, { "-platform", "offscreen:configfile=" + path.toStdString() });
    for (std::string& argument : strings_)
        pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
    argc_ = static_cast<int>(strings_.size());
}

} // namespace tsukikage::test
