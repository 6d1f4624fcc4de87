#include "platform/SystemClock.h"

#include <QDate>
#include <QEventLoop>
#include <QObject>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tsukikage {

namespace {

// Whole milliseconds until `deadline`, rounded up, so a timer never ends
// before it.
int MillisecondsUntil(std::chrono::nanoseconds deadline, std::chrono::nanoseconds now)
{
    if (deadline <= now)
        return 0;
    const double ms = std::chrono::duration<double, std::milli>(deadline - now).count();
    return static_cast<int>(std::min(std::ceil(ms), 2e9));
}

} // namespace

SystemClock::SystemClock() = default;
SystemClock::~SystemClock() = default;

// Local time through Qt, the same on Linux and Windows (no localtime_r
// there), to the millisecond.
double SystemClock::SecondsSinceMidnight() const
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

int SystemClock::Weekday() const
{
    return QDate::currentDate().dayOfWeek() % 7 + 1; // Qt: 1 = Monday .. 7 = Sunday
}

std::chrono::nanoseconds SystemClock::Monotonic() const
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

void SystemClock::RunUntil(std::chrono::nanoseconds deadline)
{
    // Sleep in a nested loop until the deadline; a loop ended early by a
    // nested wait's quit cannot occur (each loop has its own timer), but a
    // timer may fire a little early, so look again.
    for (;;) {
        const int ms = MillisecondsUntil(deadline, Monotonic());
        if (ms == 0)
            return;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(ms);
        loop.exec();
    }
}

Clock::CallHandle SystemClock::CallAt(std::chrono::nanoseconds when, std::function<void()> due)
{
    const CallHandle handle = ++lastHandle_;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [this, handle, due = std::move(due)] {
        // The call is over once it starts: its timer goes at the next turn
        // of the event loop (not inside its own signal).
        const auto it = pending_.find(handle);
        if (it == pending_.end())
            return;
        it->second.release()->deleteLater();
        pending_.erase(it);
        due();
    });
    timer->start(MillisecondsUntil(when, Monotonic()));
    pending_.emplace(handle, std::move(timer));
    return handle;
}

void SystemClock::Cancel(CallHandle handle)
{
    pending_.erase(handle);
}

} // namespace tsukikage
