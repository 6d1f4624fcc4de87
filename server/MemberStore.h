#pragma once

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
    static constexpr int kHighestNumber = 99999; // five digits on the client

    static std::unique_ptr<MemberStore> Open(const std::string& path, std::string& error);
    ~MemberStore();
    MemberStore(const MemberStore&) = delete;
    MemberStore& operator=(const MemberStore&) = delete;

    // Registers a nickname under the next number; empty when the nickname
    // is taken, the numbers are used up or the file cannot be written.
    std::optional<int> Add(const std::string& nicknameCode);
    std::optional<std::string> NicknameOf(int number);
    // The number the next member gets (1 for the first).
    int NextNumber();
    int Count();

private:
    MemberStore() = default;
    bool Prepare(const char* sql, sqlite3_stmt** statement, std::string& error);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* byNumber_ = nullptr;
    sqlite3_stmt* highest_ = nullptr;
    sqlite3_stmt* count_ = nullptr;
};

} // namespace tsukikage::server
