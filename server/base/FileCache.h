#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tsukikage::server {

// The files served to the players (recordings, pictures), read once and
// shared: every answer that sends a file holds the same immutable copy, so
// a hundred answers of a 4 MB recording waiting for slow (or never
// reading) clients hold 4 MB, not 400. A file changed on disk is read
// again; recently used files stay in memory up to a budget. Thread-safe.
class FileCache {
public:
    static constexpr size_t kKeptBudget = 64 * 1024 * 1024;

    // The file's content; nullptr when it is missing, not a regular file,
    // larger than maxSize or unreadable.
    std::shared_ptr<const std::string> Get(const std::string& path, size_t maxSize);

private:
    struct Entry {
        std::weak_ptr<const std::string> live; // while any answer holds it
        std::shared_ptr<const std::string> kept; // while within the budget
        long long modified = 0; // nanoseconds
        unsigned long long size = 0;
        unsigned long long inode = 0;
        unsigned long long use = 0;
    };

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    size_t keptBytes_ = 0;
    unsigned long long uses_ = 0;
};

} // namespace tsukikage::server
