#pragma once

#include <atomic>
#include <chrono>

namespace tsukikage::server {

// The server's time: a steady clock for the match's pace and the
// registration marks, the wall clock for the schedule and the dates it
// answers. The program runs on the system's; tests step one of their own so
// that a whole match runs without sleeping.
class ServerClock {
public:
    using Steady = std::chrono::steady_clock;
    using Wall = std::chrono::system_clock;

    virtual ~ServerClock() = default;
    virtual Steady::time_point Now() const = 0;
    virtual Wall::time_point WallNow() const = 0;
    // Whether time passes by itself: the match then runs on a driver thread
    // of its own; otherwise whoever moves the clock steps the match.
    virtual bool Real() const { return false; }
};

class SystemServerClock final : public ServerClock {
public:
    Steady::time_point Now() const override { return Steady::now(); }
    Wall::time_point WallNow() const override { return Wall::now(); }
    bool Real() const override { return true; }
};

// The clock of the running program.
const ServerClock& SystemClock();

// A clock that moves only when told to: the steady and the wall clock
// together. Safe to read from any thread while one thread moves it.
class SteppedServerClock final : public ServerClock {
public:
    // Starts at the wall time given; the steady clock at an arbitrary origin.
    explicit SteppedServerClock(Wall::time_point wallStart)
        : wallStart_(wallStart)
    {
    }

    Steady::time_point Now() const override { return Steady::time_point(Elapsed()) + kOrigin; }
    Wall::time_point WallNow() const override
    {
        return wallStart_ + std::chrono::duration_cast<Wall::duration>(Elapsed());
    }

    void Advance(std::chrono::nanoseconds span) { elapsed_ += span.count(); }
    // Moves the clock to this steady time (never back).
    void AdvanceTo(Steady::time_point when)
    {
        const auto target = (when.time_since_epoch() - kOrigin).count();
        long long now = elapsed_.load();
        while (target > now && !elapsed_.compare_exchange_weak(now, target)) { }
    }

private:
    // Far from the epoch, so that "now - a span" never underflows.
    static constexpr Steady::duration kOrigin = std::chrono::hours(24 * 365);
    std::chrono::nanoseconds Elapsed() const { return std::chrono::nanoseconds(elapsed_.load()); }

    Wall::time_point wallStart_;
    std::atomic<long long> elapsed_ { 0 };
};

} // namespace tsukikage::server
