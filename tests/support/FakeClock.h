#pragma once

#include "platform/Clock.h"

#include <atomic>

namespace tsukikage::test {

// A clock whose time of day and weekday the test sets. Its monotonic clock
// follows the real one, optionally running `rate` times faster.
class FakeClock final : public Clock {
public:
    explicit FakeClock(double rate = 1.0);

    void SetTimeOfDay(int hours, int minutes, double seconds);
    void SetSecondsSinceMidnight(double seconds);
    void SetWeekday(int weekday); // 1 = Sunday .. 7 = Saturday

    double SecondsSinceMidnight() const override;
    int Weekday() const override { return weekday_; }
    std::chrono::nanoseconds Monotonic() const override;
    double MonotonicRate() const override { return rate_; }

private:
    double rate_;
    std::chrono::steady_clock::time_point origin_;
    double secondsSinceMidnight_ = 12 * 3600.0;
    int weekday_ = 2;
};

} // namespace tsukikage::test
