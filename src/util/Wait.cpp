#include "util/Wait.h"

#include "core/Client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cmath>

namespace tsukikage {

void WaitHundredths(Client& c, double n)
{
    const Clock& clock = c.clock();
    const auto start = clock.Monotonic();
    const auto span = std::chrono::nanoseconds(static_cast<long long>(std::max(n, 0.0) * 1e7));

    QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (;;) {
        const auto elapsed = clock.Monotonic() - start;
        if (elapsed > span)
            return;
        // Sleep in a nested loop until the rest of the span has passed; the
        // timer is converted to real time when a test clock runs faster.
        const double restMs = std::chrono::duration<double, std::milli>(span - elapsed).count();
        const int realMs = static_cast<int>(std::ceil(restMs / clock.MonotonicRate())) + 1;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(realMs);
        loop.exec();
    }
}

} // namespace tsukikage
