/*
 * Serves file content from memory, keyed by path. Get stats the file and returns the existing
 * shared copy when the entry's modification time, size and inode still match and something keeps
 * that copy alive; otherwise it reads the file anew under the lock. Each entry also holds a strong
 * reference while the total kept stays within kKeptBudget, evicting the least recently used by a
 * use counter.
 */
#include "server/base/FileCache.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace tsukikage::server {

std::shared_ptr<const std::string> FileCache::Get(const std::string& path, size_t maxSize)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)
        || static_cast<unsigned long long>(info.st_size) > maxSize)
        return nullptr;
    // Modification time in nanoseconds, so two writes within the same second still count as a
    // change.
    const long long modified
        = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;

    // Read under the lock: a hundred requests arriving together for a file
    // not yet in memory read it once.
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[path];
    // Each call takes the next counter value; the eviction below picks the smallest.
    entry.use = ++uses_;
    const bool same = entry.modified == modified
        && entry.size == static_cast<unsigned long long>(info.st_size)
        && entry.inode == static_cast<unsigned long long>(info.st_ino);
    if (same) {
        // The copy may have been dropped by both the budget and every answer; then the file is
        // read again.
        if (auto content = entry.live.lock())
            return content;
    }

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        entries_.erase(path);
        return nullptr;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(info.st_size));
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The file can grow after stat, so the limit is checked again on what was read.
    if (in.bad() || bytes.size() > maxSize) {
        entries_.erase(path);
        return nullptr;
    }
    auto content = std::make_shared<const std::string>(std::move(bytes));
    if (entry.kept)
        keptBytes_ -= entry.kept->size();
    entry.kept.reset();
    entry.live = content;
    entry.modified = modified;
    entry.size = static_cast<unsigned long long>(info.st_size);
    entry.inode = static_cast<unsigned long long>(info.st_ino);

    // Keep it for the next requests, dropping the least recently used
    // others while over the budget (answers holding them keep them alive).
    if (content->size() <= kKeptBudget) {
        // Example: with 60 MB kept and a new 8 MB file, the least recently used kept copies go
        // until at most 56 MB remain. This entry's own kept copy was reset above, so it is never
        // picked.
        while (keptBytes_ + content->size() > kKeptBudget) {
            Entry* oldest = nullptr;
            for (auto& [name, other] : entries_) {
                if (other.kept && (!oldest || other.use < oldest->use))
                    oldest = &other;
            }
            if (!oldest)
                break;
            keptBytes_ -= oldest->kept->size();
            oldest->kept.reset();
        }
        entry.kept = content;
        keptBytes_ += content->size();
    }
    return content;
}

} // namespace tsukikage::server
