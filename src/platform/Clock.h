#pragma once

#include <chrono>

namespace tsukikage {

// The computer's clock as the client reads it.
class Clock {
public:
    virtual ~Clock() = default;

    // Local time of day, as seconds since midnight with a fraction.
    virtual double SecondsSinceMidnight() const = 0;

    // Day of the week: 1 for Sunday to 7 for Saturday.
    virtual int Weekday() const = 0;

    // A clock that never jumps (not at midnight, not when the user sets the
    // time). Waits measure elapsed time on it.
    virtual std::chrono::nanoseconds Monotonic() const = 0;

    // How many monotonic seconds pass per real second. 1 for the real clock;
    // a test clock may run faster so that long waits stay short.
    virtual double MonotonicRate() const { return 1.0; }
};

} // namespace tsukikage
