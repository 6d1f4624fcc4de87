#include "platform/SystemClock.h"

#include <ctime>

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

} // namespace tsukikage
