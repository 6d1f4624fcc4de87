#include "MemberStore.h"

#include "Schema.h"

#include <sqlite3.h>

#include <cstring>

namespace tsukikage::server {

namespace {

// Resets a statement when the caller is done with it.
class Use {
public:
    explicit Use(sqlite3_stmt* statement)
        : statement_(statement)
    {
    }
    ~Use()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    sqlite3_stmt* operator->() const { return statement_; }
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_;
};

// SQLite's message, with the system's reason when a system call failed (a
// full disk, a refused open): only then is the system's error number about
// this failure.
std::string ErrorOf(sqlite3* db, const char* message)
{
    std::string text = message ? message : "unknown error";
    const int primary = sqlite3_errcode(db) & 0xff;
    if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL) {
        if (const int code = sqlite3_system_errno(db))
            text += std::string(" (") + std::strerror(code) + ")";
    }
    return text;
}

} // namespace

std::unique_ptr<MemberStore> MemberStore::Open(const std::string& path, std::string& error)
{
    std::unique_ptr<MemberStore> store(new MemberStore);
    store->path_ = path;
    if (sqlite3_open_v2(path.c_str(), &store->db_,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        error = path + ": cannot open the members' file: "
            + (store->db_ ? store->Error() : std::string("out of memory"));
        return nullptr;
    }
    // SQLite opens a file it may not write for reading only, and would
    // refuse every registration later: refuse to start instead.
    if (sqlite3_db_readonly(store->db_, "main") == 1) {
        error = path
            + ": the members' file can only be read by this user (or lies on a read-only file system);"
              " the server must be able to write it";
        return nullptr;
    }
    sqlite3_busy_timeout(store->db_, 5000);
    // WAL: the players' reads never wait for a write. Then the tables of
    // this version (an older file migrated in one transaction); taking the
    // write lock also shows that the journal files beside the file can be
    // written.
    char* message = nullptr;
    if (sqlite3_exec(store->db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, &message) != SQLITE_OK) {
        error = path + ": cannot write the members' file: " + ErrorOf(store->db_, message);
        sqlite3_free(message);
        return nullptr;
    }
    std::string migrateError;
    if (!schema::Migrate(store->db_, migrateError)) {
        error = path + ": cannot write the members' file: " + ErrorOf(store->db_, migrateError.c_str());
        return nullptr;
    }
    if (!store->Prepare("INSERT INTO members(number, nickname) VALUES(?1, ?2)", &store->insert_, error)
        || !store->Prepare("SELECT nickname FROM members WHERE number = ?1", &store->byNumber_, error)
        || !store->Prepare("SELECT COALESCE(MAX(number), 0) FROM members", &store->highest_, error)
        || !store->Prepare("SELECT COUNT(*) FROM members", &store->count_, error))
        return nullptr;
    return store;
}

MemberStore::~MemberStore()
{
    for (sqlite3_stmt* statement : { insert_, byNumber_, highest_, count_ })
        sqlite3_finalize(statement);
    sqlite3_close(db_);
}

bool MemberStore::Prepare(const char* sql, sqlite3_stmt** statement, std::string& error)
{
    if (sqlite3_prepare_v2(db_, sql, -1, statement, nullptr) == SQLITE_OK)
        return true;
    error = path_ + ": " + Error();
    return false;
}

std::string MemberStore::Error() const
{
    return ErrorOf(db_, sqlite3_errmsg(db_));
}

MemberStore::Added MemberStore::Add(const std::string& nicknameCode)
{
    std::lock_guard lock(mutex_);
    Added added;
    int number = 0;
    {
        Use highest(highest_);
        if (sqlite3_step(highest.get()) != SQLITE_ROW) {
            added.error = Error();
            return added;
        }
        number = sqlite3_column_int(highest.get(), 0) + 1;
    }
    if (number > kHighestMemberNumber) {
        added.outcome = Added::Outcome::NumbersUsedUp;
        return added;
    }
    Use insert(insert_);
    sqlite3_bind_int(insert.get(), 1, number);
    sqlite3_bind_text(
        insert.get(), 2, nicknameCode.data(), static_cast<int>(nicknameCode.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert.get()) == SQLITE_DONE) {
        added.outcome = Added::Outcome::Registered;
        added.number = number;
        return added;
    }
    // Only the nickname's UNIQUE constraint means taken; a full disk, a
    // file made read-only or an I/O error is a failure to tell as one.
    if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE) {
        added.outcome = Added::Outcome::Taken;
        return added;
    }
    added.error = Error();
    return added;
}

std::optional<std::string> MemberStore::NicknameOf(int number)
{
    std::lock_guard lock(mutex_);
    Use query(byNumber_);
    sqlite3_bind_int(query.get(), 1, number);
    if (sqlite3_step(query.get()) != SQLITE_ROW)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
    return std::string(text ? text : "");
}

int MemberStore::NextNumber()
{
    std::lock_guard lock(mutex_);
    Use highest(highest_);
    if (sqlite3_step(highest.get()) != SQLITE_ROW)
        return 1;
    return sqlite3_column_int(highest.get(), 0) + 1;
}

int MemberStore::Count()
{
    std::lock_guard lock(mutex_);
    Use count(count_);
    if (sqlite3_step(count.get()) != SQLITE_ROW)
        return 0;
    return sqlite3_column_int(count.get(), 0);
}

} // namespace tsukikage::server
