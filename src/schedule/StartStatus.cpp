/*
 * Decides from the schedule's start time and the time of day whether the main window shows the
 * start message and the waiting banner. It uses a span from 10 minutes before the start to 30
 * minutes after.
 */
#include "schedule/StartStatus.h"

#include "core/Client.h"
#include "screens/MainWindow.h"
#include "screens/ScreenStates.h"

#include <QRegularExpression>

#include <cmath>

namespace tsukikage {

namespace {

const QString kWaitBanner = QStringLiteral("  読み上げ開始を待っています！");

constexpr int kOpensBefore = 10 * 60;
constexpr int kClosesAfter = 30 * 60;

// The time of day in whole seconds, the resolution the schedule is written in.
double Now(const Client& c)
{
    return std::floor(c.clock().SecondsSinceMidnight());
}

} // namespace

std::optional<int> ParseScheduledStart(const QString& text)
{
    // Accepts one- or two-digit hours with surrounding whitespace and gives seconds since
    // midnight. "9:05:00" gives 32700; "24:00:00" and "9:5:00" give nullopt.
    static const QRegularExpression time(QStringLiteral(R"(^\s*(\d{1,2}):(\d{2}):(\d{2})\s*$)"));
    const QRegularExpressionMatch match = time.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    const int seconds = match.captured(3).toInt();
    if (hours > 23 || minutes > 59 || seconds > 59)
        return std::nullopt;
    return hours * 3600 + minutes * 60 + seconds;
}

QString StartTimeMessage(std::optional<int> scheduledStart)
{
    QString time;
    if (scheduledStart) {
        const int s = *scheduledStart;
        time = QStringLiteral("%1:%2:%3")
                   .arg(s / 3600)
                   .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return time + QStringLiteral("に開始予定です。");
}

void ShowStartStatus(Client& c)
{
    MainWindow& main = c.window<MainWindow>();
    const std::optional<int> scheduled = ParseScheduledStart(c.schedule.StartTime);
    // Without a time the start counts as midnight.
    const double start = scheduled.value_or(0);
    const double opening = start - kOpensBefore;
    const double closing = start + kClosesAfter;

    // The clock is read afresh for each comparison.
    if (Now(c) < opening || Now(c) > closing) {
        main.SetStatusMessage(StartTimeMessage(scheduled));
        ApplyScreenState(c, kWaitBannerGone);
    } else if (Now(c) > opening && Now(c) < start) {
        main.SetStatusMessage(StartTimeMessage(scheduled));
        main.SetWaitBanner(kWaitBanner);
        ApplyScreenState(c, kWaitBannerShown);
    } else {
        ApplyScreenState(c, kWaitBannerGone);
    }
}

} // namespace tsukikage
