#include "support/FakeClock.h"

namespace tsukikage::test {

using namespace std::chrono;

FakeClock::FakeClock(double rate)
    : rate_(rate)
    , origin_(steady_clock::now())
{
    // Thursday 10 December 2026, noon.
    Set(2026, 12, 10, 12, 0, 0);
}

void FakeClock::SetNow(LocalTime now)
{
    setAt_ = now;
    monotonicAtSet_ = Monotonic();
}

FakeClock::LocalTime FakeClock::Now() const
{
    return setAt_ + (Monotonic() - monotonicAtSet_);
}

void FakeClock::Set(int year, unsigned month, unsigned day, int hours, int minutes, double seconds)
{
    const local_days date { std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day) };
    SetNow(date + hours * 1h + minutes * 1min + duration_cast<nanoseconds>(duration<double>(seconds)));
}

void FakeClock::SetTimeOfDay(int hours, int minutes, double seconds)
{
    SetSecondsSinceMidnight(hours * 3600.0 + minutes * 60.0 + seconds);
}

void FakeClock::SetSecondsSinceMidnight(double seconds)
{
    SetNow(floor<days>(Now()) + duration_cast<nanoseconds>(duration<double>(seconds)));
}

void FakeClock::SetWeekday(int weekday)
{
    const LocalTime now = Now();
    const local_days today = floor<days>(now);
    const int current = static_cast<int>(std::chrono::weekday(today).c_encoding()) + 1;
    SetNow(now + days(weekday - current));
}

void FakeClock::Advance(nanoseconds span)
{
    advanced_ += span;
}

double FakeClock::SecondsSinceMidnight() const
{
    const LocalTime now = Now();
    return duration<double>(now - floor<days>(now)).count();
}

int FakeClock::Weekday() const
{
    return static_cast<int>(std::chrono::weekday(floor<days>(Now())).c_encoding()) + 1;
}

nanoseconds FakeClock::Monotonic() const
{
    const auto real = steady_clock::now() - origin_;
    return nanoseconds(static_cast<long long>(static_cast<double>(real.count()) * rate_)) + advanced_;
}

} // namespace tsukikage::test
