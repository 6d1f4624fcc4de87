/*
 * Keeps a simulated wall clock as an offset from a monotonic nanosecond counter, so the local date
 * and time move whenever the counter moves. The setters re-anchor the wall clock through setAt_
 * and monotonicAtSet_ without touching the counter. Scheduled calls live in two maps kept in step:
 * calls_ keyed by (due, handle) for ordering, and dueOf_ from handle to due so Cancel can rebuild
 * the key. A wait repeats Turn: handle Qt events, run one due call, or else jump the counter to
 * the earliest of the next call, the companion's next step and the deadline.
 */
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>

namespace tsukikage::test {

using namespace std::chrono;

FakeClock::FakeClock()
{
    // Thursday 10 December 2026, noon.
    Set(2026, 12, 10, 12, 0, 0);
}

void FakeClock::SetNow(LocalTime now)
{
    // The counter is read first as the anchor, so that Now adds only the time passed since then:
    // set to T at counter 5 s, then Advance 2 s, and Now gives T + 2 s.
    monotonicAtSet_ = monotonic_.load();
    setAt_ = now.time_since_epoch().count();
}

FakeClock::LocalTime FakeClock::Now() const
{
    return LocalTime(nanoseconds(setAt_.load() + (monotonic_.load() - monotonicAtSet_.load())));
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
    // Seconds beyond a day roll into the next date: 90000 gives 01:00 on the following day.
    SetNow(floor<days>(Now()) + duration_cast<nanoseconds>(duration<double>(seconds)));
}

void FakeClock::SetWeekday(int weekday)
{
    const LocalTime now = Now();
    const local_days today = floor<days>(now);
    // c_encoding counts Sunday as 0, so +1 gives 1..7. On a Wednesday (4), SetWeekday(2) moves
    // back two days to Monday and keeps the time of day.
    const int current = static_cast<int>(std::chrono::weekday(today).c_encoding()) + 1;
    SetNow(now + days(weekday - current));
}

void FakeClock::Advance(nanoseconds span)
{
    // Negative spans count as zero, so the counter never runs backwards.
    monotonic_ += std::max(span, nanoseconds(0)).count();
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
    return nanoseconds(monotonic_.load());
}

void FakeClock::MoveTo(nanoseconds when)
{
    long long now = monotonic_.load();
    // This only raises the counter: an earlier target leaves it as it is. A failed exchange
    // reloads now, so the loop also ends once another thread's Advance has gone past when. The
    // companion is called even if nothing moved.
    while (when.count() > now && !monotonic_.compare_exchange_weak(now, when.count())) { }
    if (companion_)
        companion_(Monotonic());
}

bool FakeClock::RunOneDue(nanoseconds deadline)
{
    // A call due after the deadline waits, even when the counter is already past it.
    const long long by = std::min<long long>(monotonic_.load(), deadline.count());
    if (calls_.empty() || calls_.begin()->first.first > by)
        return false;
    auto first = calls_.begin();
    // The call is moved out and both entries are erased before it runs. It can then add or cancel
    // calls, its own handle included (that cancel finds nothing), without invalidating an iterator
    // in use.
    std::function<void()> due = std::move(first->second);
    dueOf_.erase(first->first.second);
    calls_.erase(first);
    due();
    return true;
}

bool FakeClock::Turn(nanoseconds deadline)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Only what fell due by the deadline: when the calls themselves take
    // longer than their spacing (a timer whose requests outlast its
    // interval), a wait past its deadline ends, as a real event loop's
    // does once its own timer has fired.
    if (RunOneDue(deadline))
        return true;
    const nanoseconds now = Monotonic();
    if (now >= deadline)
        return false;
    nanoseconds next = deadline;
    if (!calls_.empty())
        next = std::min(next, nanoseconds(calls_.begin()->first.first));
    // Asked afresh each time: requests may have changed the companion's plans.
    if (companion_)
        next = std::min(next, std::max(companion_(now), now + nanoseconds(1)));
    MoveTo(next);
    return true;
}

void FakeClock::RunUntil(nanoseconds deadline)
{
    while (Turn(deadline)) { }
}

bool FakeClock::RunUntil(const std::function<bool()>& done, nanoseconds limit)
{
    const nanoseconds end = Monotonic() + limit;
    while (!done()) {
        // Once Turn reports the end has come, done gets one last look.
        if (!Turn(end))
            return done();
    }
    return true;
}

Clock::CallHandle FakeClock::CallAt(nanoseconds when, std::function<void()> due)
{
    // Handles grow from 1, so calls due at the same moment keep their order of arrival in calls_.
    const CallHandle handle = ++lastHandle_;
    calls_.emplace(std::make_pair(when.count(), handle), std::move(due));
    dueOf_.emplace(handle, when.count());
    return handle;
}

void FakeClock::Cancel(CallHandle handle)
{
    const auto it = dueOf_.find(handle);
    // A handle that is unknown, already run or already cancelled is ignored.
    if (it == dueOf_.end())
        return;
    calls_.erase(std::make_pair(it->second, handle));
    dueOf_.erase(it);
}

} // namespace tsukikage::test
