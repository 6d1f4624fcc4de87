#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <utility>

namespace tsukikage::test {

// The test's clock: time moves only when the test (or the client waiting on
// it) moves it, so every wait, timer tick and deadline happens at the
// moment the test names, on a fast machine or a slow one. One "now": a local
// date and time of day (the weekday follows) that runs on with the
// monotonic clock.
//
// A wait of the client (RunUntil) handles pending events, then lets time
// jump to the next due call (a timer tick, a nested wait's end, a step of a
// companion such as an in-process server) and runs it, until its deadline.
// Real work takes no time on this clock: a fetch, however slow, happens in
// one instant unless the test moves the clock meanwhile (Advance, e.g. from
// a scripted server's answer).
class FakeClock final : public Clock {
public:
    FakeClock();

    // Now becomes this date and time of day; the monotonic clock stays.
    void Set(int year, unsigned month, unsigned day, int hours, int minutes, double seconds);
    // Keeps today's date.
    void SetTimeOfDay(int hours, int minutes, double seconds);
    void SetSecondsSinceMidnight(double seconds);
    // Moves now to the day of the same week (Sunday first) with this weekday,
    // 1 = Sunday .. 7 = Saturday; the time of day stays.
    void SetWeekday(int weekday);

    // Lets time pass at once (now and the monotonic clock together) without
    // running anything: what a slow request or a stalled machine takes. Safe
    // from any thread.
    void Advance(std::chrono::nanoseconds span);

    // Time passes while the client is busy (a request on its way): the clock
    // and its companion move on, but nothing due runs until the client
    // next yields. From the client's thread.
    void Pass(std::chrono::nanoseconds span)
    {
        if (span > std::chrono::nanoseconds(0))
            MoveTo(Monotonic() + span);
    }

    // The client runs while `span` passes: events, timer ticks and waits,
    // each at its moment. From the test's own code, outside a client wait.
    void RunFor(std::chrono::nanoseconds span) { RunUntil(Monotonic() + span); }
    // Runs until `done` holds (looked at after every step) or `limit` has
    // passed; whether it held.
    bool RunUntil(const std::function<bool()>& done, std::chrono::nanoseconds limit);

    // Another party on this clock, e.g. an in-process group server: `step`
    // is called whenever the clock moves (with the new monotonic now) and
    // answers when it next needs to be called; time stops there.
    using Companion = std::function<std::chrono::nanoseconds(std::chrono::nanoseconds now)>;
    void SetCompanion(Companion step) { companion_ = std::move(step); }

    // The wall time of a monotonic moment on this clock, as a local date
    // and time.
    std::chrono::local_time<std::chrono::nanoseconds> LocalNow() const { return Now(); }

    double SecondsSinceMidnight() const override;
    int Weekday() const override;
    std::chrono::nanoseconds Monotonic() const override;
    void RunUntil(std::chrono::nanoseconds deadline) override;
    CallHandle CallAt(std::chrono::nanoseconds when, std::function<void()> due) override;
    void Cancel(CallHandle handle) override;

private:
    using LocalTime = std::chrono::local_time<std::chrono::nanoseconds>;
    LocalTime Now() const;
    void SetNow(LocalTime now);
    void MoveTo(std::chrono::nanoseconds when);
    // Runs the earliest call due by now and by deadline; false when none is.
    bool RunOneDue(std::chrono::nanoseconds deadline);
    // One turn of a wait: pending events, then the earliest call due by
    // now and no later than deadline, or else a move to the next due moment
    // (no later than deadline).
    // False once nothing is due and the deadline has come.
    bool Turn(std::chrono::nanoseconds deadline);

    std::atomic<long long> monotonic_ { 0 }; // nanoseconds
    // The wall clock: now as last set, and the monotonic clock then. Only
    // the test's thread sets them.
    std::atomic<long long> setAt_ { 0 };
    std::atomic<long long> monotonicAtSet_ { 0 };

    // Pending calls by (due, handle): the earlier first, and in order of
    // arrival at the same moment.
    std::map<std::pair<long long, CallHandle>, std::function<void()>> calls_;
    std::map<CallHandle, long long> dueOf_;
    CallHandle lastHandle_ = 0;
    Companion companion_;
};

} // namespace tsukikage::test
