/*
 * Keeps each match in an append-only file of fixed-width headers and payloads until the database
 * has it, so a crash between a match's end and its store loses nothing. Open locks the file, reads
 * it and keeps the entries up to the first that is not whole, remembering where each state
 * character sits. Append writes the next entry over the terminating zero, and MarkStored
 * overwrites one state character. Every write is synced with fdatasync before the call returns,
 * and all three calls share mutex_ with the slot list, end_ and size_.
 */
#include "server/store/MatchJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tsukikage::server {

namespace {

constexpr char kMagic[] = "TSKJ1 ";
constexpr std::size_t kMagicLength = sizeof kMagic - 1;
constexpr std::size_t kKeyLength = 32;
// "TSKJ1 P " + key + " " + 8 digits + " " + 16 digits + "\n"
constexpr std::size_t kHeaderLength = kMagicLength + 2 + kKeyLength + 1 + 8 + 1 + 16 + 1;

unsigned long long Hash(const std::string& text)
{
    // Checked against each header's hash in Open: each byte is xored in before the multiply, so a
    // payload cut short gives a hash that differs from the one recorded.
    unsigned long long hash = 14695981039346656037ULL;
    for (const unsigned char ch : text) {
        hash ^= ch;
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string SystemError(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool WriteAt(int fd, const char* data, std::size_t size, std::size_t at)
{
    while (size > 0) {
        // Writes at an explicit offset, not the file position. A partial write resumes where it
        // stopped, EINTR retries, and a zero write or any other error fails.
        const ssize_t wrote = ::pwrite(fd, data, size, static_cast<off_t>(at));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        at += static_cast<std::size_t>(wrote);
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool IsHex(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
        [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); });
}

// Zeros from `from` to `to`, synced: room that later writes need not find.
bool WriteRoom(int fd, std::size_t from, std::size_t to)
{
    // Written in 64 KiB pieces, then synced once; filling 0 to 256 KiB takes four writes.
    const std::string zeros(64 * 1024, '\0');
    for (std::size_t at = from; at < to;) {
        const std::size_t size = std::min(zeros.size(), to - at);
        if (!WriteAt(fd, zeros.data(), size, at))
            return false;
        at += size;
    }
    return ::fdatasync(fd) == 0;
}

} // namespace

std::unique_ptr<MatchJournal> MatchJournal::Open(const std::string& path, std::string& error)
{
    std::unique_ptr<MatchJournal> journal(new MatchJournal);
    journal->path_ = path;
    // O_NOFOLLOW refuses a symbolic link at path; the 0600 mode applies only when the file is
    // created.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        error = SystemError("cannot open the journal of matches", path);
        return nullptr;
    }
    // Owned from here on: the early returns below close it through the destructor.
    journal->fd_ = fd;
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "the journal of matches " + path + " is not a regular file";
        return nullptr;
    }
    // Non-blocking, so a second server gets EWOULDBLOCK at once instead of waiting for the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK
            ? "another tsukikage-server uses this database (its journal of matches " + path + " is locked)"
            : SystemError("cannot lock the journal of matches", path);
        return nullptr;
    }
    const bool made = status.st_size == 0;
    std::string content(static_cast<std::size_t>(status.st_size), '\0');
    for (std::size_t got = 0; got < content.size();) {
        // The whole file, including the zeros of its room, is read at the start; a read of zero
        // bytes before the end counts as failure.
        const ssize_t read = ::pread(fd, content.data() + got, content.size() - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0) {
            error = SystemError("cannot read the journal of matches", path);
            return nullptr;
        }
        got += static_cast<std::size_t>(read);
    }
    // The entries up to the first that is not whole.
    std::size_t at = 0;
    // Each header is 6 + 2 + 32 + 1 + 8 + 1 + 16 + 1 = 67 bytes. The state sits at offset 6, the
    // key at 8, the length at 41, the hash at 50 and the line end at 66. The zero byte after the
    // last entry fails the magic check and stops the scan.
    while (content.size() >= at + kHeaderLength && content.compare(at, kMagicLength, kMagic) == 0) {
        const char state = content[at + kMagicLength];
        const std::string key = content.substr(at + kMagicLength + 2, kKeyLength);
        const std::string lengthText = content.substr(at + kMagicLength + 3 + kKeyLength, 8);
        const std::string hashText = content.substr(at + kMagicLength + 12 + kKeyLength, 16);
        if ((state != 'P' && state != 'S') || !IsHex(key) || !IsHex(lengthText) || !IsHex(hashText)
            || content[at + kHeaderLength - 1] != '\n')
            break;
        const std::size_t length = std::stoul(lengthText, nullptr, 16);
        // The payload and its line end must both lie inside the file, or the entry counts as cut
        // short.
        if (content.size() < at + kHeaderLength + length + 1)
            break;
        std::string payload = content.substr(at + kHeaderLength, length);
        if (std::stoull(hashText, nullptr, 16) != Hash(payload))
            break;
        // Stored entries get slots too, so MarkStored's check for anything pending covers the
        // whole file; only pending ones are handed to Found.
        journal->slots_.push_back({ key, at + kMagicLength, state == 'P' });
        if (state == 'P')
            journal->found_.push_back({ key, std::move(payload) });
        at += kHeaderLength + length + 1;
    }
    // Appends start at the first byte that is not a whole entry, overwriting a torn tail or the
    // zero terminator.
    journal->end_ = at;
    journal->size_ = content.size();
    // A journal shorter than kRoom, whether new or old, is filled out with zeros to 256 KiB.
    if (journal->size_ < kRoom) {
        if (!WriteRoom(fd, journal->size_, kRoom)) {
            error = SystemError("cannot make room for the journal of matches", path);
            return nullptr;
        }
        journal->size_ = kRoom;
    }
    // Only for a new file: syncing the folder keeps the file's name after a crash. A failure here
    // is ignored.
    if (made) {
        // The new file's name is on the disk too.
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
            : slash == 0                                      ? "/"
                                                              : path.substr(0, slash);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return journal;
}

MatchJournal::~MatchJournal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::vector<MatchJournal::Entry> MatchJournal::Found() const
{
    std::lock_guard lock(mutex_);
    return found_;
}

bool MatchJournal::Append(const Entry& entry, std::string& error)
{
    // Open reads exactly 32 lowercase hex digits of key, so any other key would write an entry
    // that ends the journal there.
    if (entry.key.size() != kKeyLength || !IsHex(entry.key)) {
        error = "bad key for the journal of matches";
        return false;
    }
    char numbers[32];
    // A payload of 300 bytes gives "0000012c ", then 16 hex digits of hash and a line end.
    std::snprintf(numbers, sizeof numbers, "%08zx %016llx\n", entry.payload.size(), Hash(entry.payload));
    std::string bytes = std::string(kMagic) + "P " + entry.key + " " + numbers + entry.payload + "\n";
    // The trailing zero ends Open's scan here even when older entries still lie beyond it.
    bytes += '\0';
    std::lock_guard lock(mutex_);
    if (end_ + bytes.size() > size_) {
        // Grows by at least kRoom: a full 256 KiB becomes 512 KiB, or more when the entry is
        // larger still.
        const std::size_t grown = std::max(size_ + kRoom, end_ + bytes.size());
        if (!WriteRoom(fd_, size_, grown)) {
            error = SystemError("no room left in the journal of matches", path_);
            return false;
        }
        size_ = grown;
    }
    if (!WriteAt(fd_, bytes.data(), bytes.size(), end_) || ::fdatasync(fd_) != 0) {
        error = SystemError("cannot write the journal of matches", path_);
        return false;
    }
    // stateAt is end_ + 6, where this entry's "P" lies.
    slots_.push_back({ entry.key, end_ + kMagicLength, true });
    end_ += bytes.size() - 1; // the next entry takes the place of the zero
    return true;
}

bool MatchJournal::MarkStored(const std::string& key, std::string& error)
{
    std::lock_guard lock(mutex_);
    const auto slot = std::find_if(
        slots_.begin(), slots_.end(), [&key](const Slot& s) { return s.pending && s.key == key; });
    // A key with no pending slot, such as a match the journal could not take, counts as done.
    if (slot == slots_.end())
        return true;
    // Only the state character changes: one byte at its fixed offset.
    if (!WriteAt(fd_, "S", 1, slot->stateAt) || ::fdatasync(fd_) != 0) {
        error = SystemError("cannot write the journal of matches", path_);
        return false;
    }
    slot->pending = false;
    if (std::none_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.pending; })) {
        // Nothing pending: empty, the room kept.
        if (WriteAt(fd_, "\0", 1, 0) && ::fdatasync(fd_) == 0) {
            // Cleared only once the zero is synced, so end_ returns to 0 only when the file
            // agrees.
            slots_.clear();
            end_ = 0;
        }
    }
    return true;
}

} // namespace tsukikage::server
