#pragma once

#include "platform/Clock.h"

namespace tsukikage {

// The computer's own clock: local time of day and weekday, steady clock.
class SystemClock final : public Clock {
public:
    double SecondsSinceMidnight() const override;
    int Weekday() const override;
    std::chrono::nanoseconds Monotonic() const override;
};

} // namespace tsukikage
