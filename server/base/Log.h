#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tsukikage::server {

// The server's output, one line each, written by a thread of its own: the
// messages (standard error, or a sink a test gives) and the running
// commentary of the match and the start (standard output under systemd,
// both read by journald through a pipe). A line is queued and the caller
// goes on: a reader that stalls (journald busy, a pipe nobody reads) holds
// up the writer only. At most kMaxQueued lines wait; beyond that a line is
// dropped and counted, and the count is written once lines flow again.
// Thread-safe.
class Log {
public:
    using Sink = std::function<void(const std::string& line)>;
    static constexpr std::size_t kMaxQueued = 4096;

    // messages: where Line writes (empty: standard error); output: where
    // Output writes (empty: standard output). Each line reaches its sink
    // without the line end.
    explicit Log(Sink messages = {}, Sink output = {});
    // Writes what is queued, waiting for a stalled sink at most
    // kFinishWithin; lines still queued then are lost.
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // A message: "tsukikage-server: " + text.
    void Line(const std::string& text) const;
    // A line of the commentary (the match's signals, the server's address
    // at its start): "tsukikage-server: " + text.
    void Output(const std::string& text) const;
    // Waits until every line queued so far has been written, at most the
    // time given; whether it was.
    bool Flush(std::chrono::milliseconds within = std::chrono::seconds(5)) const;
    // Lines dropped so far because the sink did not keep up.
    std::size_t Dropped() const;

    static constexpr std::chrono::seconds kFinishWithin { 2 };

private:
    struct Shared;
    void Queue(bool output, const std::string& text) const;

    // Shared with the writer thread, which a stalled sink may leave behind
    // when the log ends.
    std::shared_ptr<Shared> shared_;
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
