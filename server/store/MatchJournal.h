#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tsukikage::server {

// The journal of matches not yet stored: a file beside the database that
// holds each finished match from before its end is shown until the
// database has it. Its room is written out (zeros) when it is made, so a
// match fits in even when the disk has filled up since; it is emptied,
// room kept, once every match in it is stored. One server at a time: the
// file is locked while it is open.
//
// An entry is a header line "TSKJ1 P KEY LENGTH HASH" (fixed width: the
// state P pending or S stored, 32 hexadecimal digits of key, the payload's
// length and FNV-1a hash in hexadecimal) and the payload with a line end,
// then a zero byte that ends the journal. An entry cut short by a crash
// fails its hash and ends the journal there.
class MatchJournal {
public:
    static constexpr std::size_t kRoom = 256 * 1024;

    // Opens the journal at path, making it (with its room) when missing.
    static std::unique_ptr<MatchJournal> Open(const std::string& path, std::string& error);
    ~MatchJournal();
    MatchJournal(const MatchJournal&) = delete;
    MatchJournal& operator=(const MatchJournal&) = delete;

    const std::string& Path() const { return path_; }

    struct Entry {
        std::string key;
        std::string payload;
    };
    // The entries not yet stored, oldest first, as found at Open.
    std::vector<Entry> Found() const;
    // Writes an entry and syncs it before it returns; false with error
    // (the room is used up and the disk has no more).
    bool Append(const Entry& entry, std::string& error);
    // Marks the entry stored (synced); once none is pending the journal is
    // emptied. False with error when the file could not be written.
    bool MarkStored(const std::string& key, std::string& error);

private:
    MatchJournal() = default;
    struct Slot {
        std::string key;
        std::size_t stateAt; // offset of its state character
        bool pending;
    };

    std::string path_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::size_t size_ = 0; // of the file
    std::size_t end_ = 0; // where the next entry goes
    std::vector<Slot> slots_; // since the journal was last emptied
    std::vector<Entry> found_;
};

} // namespace tsukikage::server
