#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace tsukikage::server {

// The server's messages, one line each: to standard error, or to a sink a
// test gives to read them. Thread-safe.
class Log {
public:
    using Sink = std::function<void(const std::string& line)>;

    explicit Log(Sink sink = {});
    // Writes "tsukikage-server: " + text.
    void Line(const std::string& text) const;

private:
    Sink sink_;
    mutable std::mutex mutex_;
};

// A condition that may recur thousands of times a second is told at most
// once a second: the first time at once, later ones as a count with the
// next line. Not thread-safe: each owner keeps it under its own lock.
class LogThrottle {
public:
    explicit LogThrottle(std::chrono::milliseconds interval = std::chrono::seconds(1))
        : interval_(interval)
    {
    }

    // Whether to write a line now; suppressed() then says how many were
    // held back since the last one.
    bool Due();
    int suppressed() const { return told_; }

private:
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_ {};
    bool any_ = false;
    int held_ = 0;
    int told_ = 0;
};

} // namespace tsukikage::server
