/*
 * Writes prefixed lines one at a time, to the given sink or else to standard error, and times
 * LogThrottle's lines.
 */
#include "Log.h"

#include <iostream>

namespace tsukikage::server {

Log::Log(Sink sink)
    : sink_(std::move(sink))
{
}

void Log::Line(const std::string& text) const
{
    const std::string line = "tsukikage-server: " + text;
    std::lock_guard lock(mutex_);
    if (sink_)
        sink_(line);
    else
        std::cerr << line << std::endl;
}

bool LogThrottle::Due()
{
    const auto now = std::chrono::steady_clock::now();
    if (any_ && now - last_ < interval_) {
        ++held_;
        return false;
    }
    any_ = true;
    last_ = now;
    // The held count moves to told_, so suppressed() reports it along with this line.
    told_ = held_;
    held_ = 0;
    return true;
}

} // namespace tsukikage::server
