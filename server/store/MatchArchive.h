#pragma once

#include "server/base/Log.h"
#include "server/store/GroupStore.h"
#include "server/store/MatchJournal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tsukikage::server {

// The matches on their way into the history. A match is kept in the
// journal beside the database (MatchJournal) before the players are shown
// its end, then stored; one whose store fails (another process holds the
// database's lock, the disk is full) stays in the journal and is stored
// again until it is: after 2 s, then twice as long each time up to a
// minute, at every later match's end and at the next start of the server.
// A match that the journal cannot take either (its room and the disk both
// full) is kept in memory until stored, and said so. Thread-safe.
class MatchArchive {
public:
    // How long one try to store waits for another process's lock: a match
    // in the journal is stored again later, and the store's thread has the
    // players' registrations to write too.
    static constexpr std::chrono::milliseconds kStoreWait { 1000 };
    static constexpr std::chrono::seconds kFirstRetry { 2 };
    static constexpr std::chrono::seconds kLastRetry { 60 };

    // The journal at journalPath; the matches it holds not yet stored are
    // pending from the start.
    static std::unique_ptr<MatchArchive> Open(
        GroupStore& store, const std::string& journalPath, const Log& log, std::string& error);
    ~MatchArchive();
    MatchArchive(const MatchArchive&) = delete;
    MatchArchive& operator=(const MatchArchive&) = delete;

    // Keeps the match (in the journal, synced) before it returns.
    void Keep(GroupStore::MatchRecord record);
    // Stores the matches kept and not yet stored, oldest first, up to the
    // first that fails; how many it stored.
    int StorePending();
    // Tries again by itself, in real time, while matches are pending; until
    // StopRetries.
    void StartRetries();
    void StopRetries();
    // Called after a try of its own has stored a match (not after
    // StorePending's caller's): the history changed.
    void SetStoredListener(std::function<void()> listener);

    struct Recent {
        std::string date; // local YYYY-MM-DD
        std::string start; // local HH:MM:SS
        std::string outcome;
        bool stored = false;
    };
    struct Status {
        int pending = 0;
        std::string lastError; // empty: none since the server started
        std::chrono::system_clock::time_point lastErrorAt;
        // The matches kept since the server started and those it found
        // pending, newest first.
        std::vector<Recent> recent;
    };
    Status CurrentStatus() const;

    // The journal's form of a match (JSON), and back.
    static std::string Payload(const GroupStore::MatchRecord& record);
    static std::optional<GroupStore::MatchRecord> FromPayload(const std::string& payload);

private:
    MatchArchive(GroupStore& store, std::unique_ptr<MatchJournal> journal, const Log& log);
    void Retry();
    void NoteRecent(const GroupStore::MatchRecord& record);

    GroupStore& store_;
    std::unique_ptr<MatchJournal> journal_;
    const Log& log_;

    std::mutex storing_; // one StorePending at a time
    mutable std::mutex mutex_;
    std::deque<GroupStore::MatchRecord> pending_; // oldest first
    std::deque<Recent> recent_; // newest first
    std::string lastError_;
    std::chrono::system_clock::time_point lastErrorAt_;
    bool failing_ = false; // the last try failed: said once, until one succeeds
    std::chrono::seconds backoff_ = kFirstRetry;
    std::chrono::steady_clock::time_point nextTry_;
    std::function<void()> storedListener_;

    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread retrier_;
};

} // namespace tsukikage::server
