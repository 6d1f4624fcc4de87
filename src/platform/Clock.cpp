#include "platform/Clock.h"

namespace tsukikage {

ClockTimer::ClockTimer(Clock& clock, std::chrono::milliseconds interval)
    : clock_(clock)
    , interval_(interval)
{
}

ClockTimer::~ClockTimer()
{
    stop();
}

void ClockTimer::start()
{
    startAfter(std::chrono::milliseconds(0));
}

void ClockTimer::startAfter(std::chrono::milliseconds pause)
{
    stop();
    pending_ = clock_.CallAt(clock_.Monotonic() + pause + interval_, [this] { Tick(); });
}

void ClockTimer::stop()
{
    if (pending_ != 0)
        clock_.Cancel(pending_);
    pending_ = 0;
}

void ClockTimer::Tick()
{
    // Repeats like a Qt timer: the next tick is set before this one runs, so
    // a handler that stops and restarts the timer counts from its own end.
    pending_ = 0;
    start();
    if (onTick_)
        onTick_();
}

} // namespace tsukikage
