#pragma once

namespace tsukikage {

// Marks an operation as running for as long as the guard lives, so that a
// second start of it (from a timer tick or a click served inside one of its
// waits) can return at once. A guard made while the flag is already set
// holds nothing and tests false; the run that set the flag clears it when
// its guard goes, however it returns.
class ReentryGuard {
public:
    explicit ReentryGuard(bool& running)
        : running_(running ? nullptr : &running)
    {
        if (running_)
            *running_ = true;
    }
    ~ReentryGuard()
    {
        if (running_)
            *running_ = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

    // False: the operation was running already.
    explicit operator bool() const { return running_ != nullptr; }

private:
    bool* running_;
};

} // namespace tsukikage
