#include "util/Wait.h"

#include "core/Client.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace tsukikage {

void WaitHundredths(Client& c, double n)
{
    Clock& clock = c.clock();
    const auto start = clock.Monotonic();
    const auto span = std::chrono::nanoseconds(static_cast<long long>(std::max(n, 0.0) * 1e7));

    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // More than n hundredths: the wait ends just after the span.
    clock.RunUntil(start + span + std::chrono::nanoseconds(1));
}

} // namespace tsukikage
