#pragma once

#include "platform/Clock.h"

#include <map>
#include <memory>

class QObject;

namespace tsukikage {

// The computer's own clock: local time of day and weekday, steady clock;
// waits and calls run on Qt's precise timers.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    double SecondsSinceMidnight() const override;
    int Weekday() const override;
    std::chrono::nanoseconds Monotonic() const override;
    void RunUntil(std::chrono::nanoseconds deadline) override;
    CallHandle CallAt(std::chrono::nanoseconds when, std::function<void()> due) override;
    void Cancel(CallHandle handle) override;

private:
    // Each pending call's timer lives as long as this object: deleting it
    // withdraws the call.
    std::map<CallHandle, std::unique_ptr<QObject>> pending_;
    CallHandle lastHandle_ = 0;
};

} // namespace tsukikage
