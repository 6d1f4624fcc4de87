#include "support/FakeClock.h"

namespace tsukikage::test {

FakeClock::FakeClock(double rate)
    : rate_(rate)
    , origin_(std::chrono::steady_clock::now())
{
}

void FakeClock::SetTimeOfDay(int hours, int minutes, double seconds)
{
    secondsSinceMidnight_ = hours * 3600.0 + minutes * 60.0 + seconds;
}

void FakeClock::SetSecondsSinceMidnight(double seconds)
{
    secondsSinceMidnight_ = seconds;
}

void FakeClock::SetWeekday(int weekday)
{
    weekday_ = weekday;
}

double FakeClock::SecondsSinceMidnight() const
{
    return secondsSinceMidnight_;
}

std::chrono::nanoseconds FakeClock::Monotonic() const
{
    const auto real = std::chrono::steady_clock::now() - origin_;
    return std::chrono::nanoseconds(static_cast<long long>(real.count() * rate_));
}

} // namespace tsukikage::test
