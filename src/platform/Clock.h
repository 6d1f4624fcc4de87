#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tsukikage {

// The computer's clock as the client reads it, and the one source of the
// client's timing: waits and timers run on it, so a test clock decides when
// they end and tick while the event loop still delivers everything else.
class Clock {
public:
    using CallHandle = std::uint64_t;

    virtual ~Clock() = default;

    // Local time of day, as seconds since midnight with a fraction.
    virtual double SecondsSinceMidnight() const = 0;

    // Day of the week: 1 for Sunday to 7 for Saturday.
    virtual int Weekday() const = 0;

    // A clock that never jumps (not at midnight, not when the user sets the
    // time). Waits measure elapsed time on it.
    virtual std::chrono::nanoseconds Monotonic() const = 0;

    // Runs the event loop until the monotonic clock has reached `deadline`:
    // paints, clicks and due calls are handled meanwhile, each to its end.
    // The CPU stays idle while nothing is due.
    virtual void RunUntil(std::chrono::nanoseconds deadline) = 0;

    // Calls `due` from the event loop once the monotonic clock has reached
    // `when`. The handle (never 0) withdraws the call with Cancel; cancelling
    // a call that already ran does nothing.
    virtual CallHandle CallAt(std::chrono::nanoseconds when, std::function<void()> due) = 0;
    virtual void Cancel(CallHandle handle) = 0;
};

// A repeating timer on a Clock, used as the screens' timers are: started,
// stopped, and stopped by its own tick while that runs. The next tick comes
// one interval after start().
class ClockTimer {
public:
    explicit ClockTimer(Clock& clock, std::chrono::milliseconds interval);
    ~ClockTimer();
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    void SetHandler(std::function<void()> onTick) { onTick_ = std::move(onTick); }
    void start();
    // As start(), the first tick `pause` later: for a handler that would
    // otherwise end with a wait. A wait inside a handler holds every wait
    // it interrupted (a nested event loop returns only when the handler
    // does); a later start paces the polls alike and holds nothing.
    void startAfter(std::chrono::milliseconds pause);
    void stop();
    bool isActive() const { return pending_ != 0; }
    std::chrono::milliseconds interval() const { return interval_; }

private:
    void Tick();

    Clock& clock_;
    std::chrono::milliseconds interval_;
    std::function<void()> onTick_;
    Clock::CallHandle pending_ = 0;
};

} // namespace tsukikage
