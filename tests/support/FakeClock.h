#pragma once

#include "platform/Clock.h"

#include <chrono>

namespace tsukikage::test {

// A clock with one fake "now": a local date and time of day from which the
// weekday follows. Now runs on with the monotonic clock, which follows the
// real one `rate` times faster; Advance() moves both at once.
class FakeClock final : public Clock {
public:
    explicit FakeClock(double rate = 1.0);

    // Now becomes this date and time of day.
    void Set(int year, unsigned month, unsigned day, int hours, int minutes, double seconds);
    // Keeps today's date.
    void SetTimeOfDay(int hours, int minutes, double seconds);
    void SetSecondsSinceMidnight(double seconds);
    // Moves now to the day of the same week (Sunday first) with this weekday,
    // 1 = Sunday .. 7 = Saturday; the time of day stays.
    void SetWeekday(int weekday);
    // Lets time pass at once: now and the monotonic clock move together.
    void Advance(std::chrono::nanoseconds span);

    double SecondsSinceMidnight() const override;
    int Weekday() const override;
    std::chrono::nanoseconds Monotonic() const override;
    double MonotonicRate() const override { return rate_; }

private:
    using LocalTime = std::chrono::local_time<std::chrono::nanoseconds>;
    LocalTime Now() const;
    void SetNow(LocalTime now);

    double rate_;
    std::chrono::steady_clock::time_point origin_;
    std::chrono::nanoseconds advanced_ { 0 };
    LocalTime setAt_; // now as last set
    std::chrono::nanoseconds monotonicAtSet_ { 0 }; // the monotonic clock then
};

} // namespace tsukikage::test
