#pragma once

#include "server/base/ServerClock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tsukikage::server {

// When each client address last asked the players' port for anything: the
// organiser's view of who is connected. On every request's path, so it
// writes an address at most once a second and holds a bounded number of
// them. When full, the entries older than kRecent are swept out, at most
// once a second: a full table of active addresses costs one scan a second,
// and a new address is refused until a sweep makes room. Thread-safe.
class ClientActivity {
public:
    static constexpr size_t kMaxClients = 4096;

    explicit ClientActivity(const ServerClock& clock)
        : clock_(clock)
    {
    }

    void Note(const std::string& client)
    {
        const auto now = clock_.Now();
        std::lock_guard lock(mutex_);
        const auto it = seen_.find(client);
        if (it != seen_.end()) {
            if (now - it->second >= std::chrono::seconds(1))
                it->second = now;
            return;
        }
        if (seen_.size() >= kMaxClients && (!lastSweep_ || now - *lastSweep_ >= std::chrono::seconds(1))) {
            lastSweep_ = now;
            DropOlderThan(now - kRecent);
        }
        if (seen_.size() < kMaxClients)
            seen_.emplace(client, now);
    }

    // The addresses seen within the last `within`, with the whole seconds
    // since, most recent first.
    std::vector<std::pair<std::string, long long>> Recent(std::chrono::seconds within = kRecent)
    {
        const auto now = clock_.Now();
        std::vector<std::pair<std::string, long long>> recent;
        std::lock_guard lock(mutex_);
        for (const auto& [client, at] : seen_) {
            if (now - at <= within)
                recent.emplace_back(
                    client, std::chrono::duration_cast<std::chrono::seconds>(now - at).count());
        }
        std::sort(recent.begin(), recent.end(), [](const auto& a, const auto& b) {
            return a.second < b.second || (a.second == b.second && a.first < b.first);
        });
        return recent;
    }

    static constexpr std::chrono::seconds kRecent { 30 };

    // How many addresses are held.
    size_t Size()
    {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

private:
    void DropOlderThan(ServerClock::Steady::time_point limit)
    {
        for (auto it = seen_.begin(); it != seen_.end();)
            it = it->second < limit ? seen_.erase(it) : std::next(it);
    }

    const ServerClock& clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, ServerClock::Steady::time_point> seen_;
    std::optional<ServerClock::Steady::time_point> lastSweep_;
};

} // namespace tsukikage::server
