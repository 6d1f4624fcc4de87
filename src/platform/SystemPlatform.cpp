#include "platform/SystemPlatform.h"

#include "platform/CurlHttp.h"
#include "platform/QtSound.h"
#include "platform/QtStreamPlayer.h"

#include <QMessageBox>

#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tsukikage {

double SystemClock::SecondsSinceMidnight() const
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local {};
    localtime_r(&now.tv_sec, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
}

int SystemClock::Weekday() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return local.tm_wday + 1; // tm_wday: 0 = Sunday
}

std::chrono::nanoseconds SystemClock::Monotonic() const
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

namespace {

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

// mountinfo escapes blanks and a few other characters as \ooo.
std::string Unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2])
            && IsOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.push_back(static_cast<char>(value));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

} // namespace

std::vector<Mount> ParseMountInfo(const std::string& text)
{
    std::vector<Mount> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superopts
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part)
            parts.push_back(part);
        if (parts.size() < 7)
            continue;
        size_t dash = 6;
        while (dash < parts.size() && parts[dash] != "-")
            ++dash;
        if (dash + 2 >= parts.size())
            continue;
        mounts.push_back({ Unescape(parts[4]), parts[dash + 1], Unescape(parts[dash + 2]) });
    }
    return mounts;
}

std::vector<Mount> ProcMounts::List() const
{
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

void SystemDialogs::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ツキカゲ"), text, QMessageBox::Ok);
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.exec();
}

void SystemDialogs::EndProgram()
{
    // At once and without clean-up: no window is closed, nothing is saved.
    ::_exit(0);
}

Platform MakeSystemPlatform()
{
    Platform platform;
    platform.http = std::make_unique<CurlHttp>();
    platform.clock = std::make_unique<SystemClock>();
    platform.mounts = std::make_unique<ProcMounts>();
    platform.dialogs = std::make_unique<SystemDialogs>();
    platform.sounds = std::make_unique<QtSoundCommands>();
    platform.player = std::make_unique<QtStreamPlayer>();
    return platform;
}

} // namespace tsukikage
