#pragma once

#include "core/Protocol.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace tsukikage::server {

// The group's members in an SQLite file: member number and nickname (in the
// server text form). Created on first use; every change is committed at
// once, so a restart of the server loses no registration. Thread-safe.
class MemberStore {
public:
    // Opens (creates) the file and makes sure this process can write it: a
    // file or folder it may only read is refused here, at start, not with
    // the first registration.
    static std::unique_ptr<MemberStore> Open(const std::string& path, std::string& error);
    ~MemberStore();
    MemberStore(const MemberStore&) = delete;
    MemberStore& operator=(const MemberStore&) = delete;

    struct Added {
        enum class Outcome {
            Registered, // under number
            Taken, // the nickname is a member's already
            NumbersUsedUp, // every number up to kHighestMemberNumber is given
            Failed, // the file could not be read or written: error says why
        };
        Outcome outcome = Outcome::Failed;
        int number = 0;
        std::string error;
    };
    // Registers a nickname under the next number.
    Added Add(const std::string& nicknameCode);
    std::optional<std::string> NicknameOf(int number);
    // The number the next member gets (1 for the first).
    int NextNumber();
    int Count();

private:
    MemberStore() = default;
    bool Prepare(const char* sql, sqlite3_stmt** statement, std::string& error);
    std::string Error() const;

    std::string path_;

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* byNumber_ = nullptr;
    sqlite3_stmt* highest_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
};

} // namespace tsukikage::server
