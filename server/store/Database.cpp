#include "server/store/Database.h"

#include "server/store/Schema.h"

#include <sqlite3.h>

#include <cstring>

namespace tsukikage::server {

namespace {

// What to do about a damaged file: the README's two ways back.
std::string Damaged(const std::string& path, const std::string& what)
{
    return path + " is damaged (" + what
        + "). The server does not start on it, so that no match is lost to it. Put a sound file in its "
          "place: the last backup (README, \"Backups and restoring\"), or what can still be read of it: "
          "tsukikage-server recover "
        + path + " " + path + ".recovered, then move " + path + ".recovered to " + path
        + " (README, \"A damaged database\"; the sqlite3 shell's .recover, where the shell has it, may "
          "save more)";
}

// SQLite's own word that the file is not a sound database.
bool IsDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// "ok", or what PRAGMA quick_check found (its first lines).
std::string QuickCheck(sqlite3* db, int& code)
{
    sqlite3_stmt* statement = nullptr;
    code = sqlite3_prepare_v2(db, "PRAGMA quick_check(5)", -1, &statement, nullptr);
    std::string found;
    if (code == SQLITE_OK) {
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            found += (found.empty() ? "" : "; ") + std::string(text ? text : "");
        }
        if (code == SQLITE_DONE)
            code = SQLITE_OK;
    }
    if (code != SQLITE_OK)
        found = DatabaseError(db);
    sqlite3_finalize(statement);
    return found;
}

} // namespace

std::string DatabaseError(sqlite3* db, const char* message)
{
    std::string text = message ? message : sqlite3_errmsg(db);
    const int primary = sqlite3_errcode(db) & 0xff;
    if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL) {
        if (const int code = sqlite3_system_errno(db))
            text += std::string(" (") + std::strerror(code) + ")";
    }
    return text;
}

bool Exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Database::Database(std::string path, std::chrono::milliseconds busyTimeout)
    : path_(std::move(path))
    , busyTimeout_(busyTimeout)
{
}

std::unique_ptr<Database> Database::Open(
    const std::string& path, std::chrono::milliseconds busyTimeout, std::string& error)
{
    std::unique_ptr<Database> database(new Database(path, busyTimeout));
    sqlite3*& db = database->db_;
    // One connection, used by the store thread only once it runs.
    if (sqlite3_open_v2(
            path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        error = path + ": cannot open the members' file: " + (db ? DatabaseError(db) : "out of memory");
        if (db && IsDamage(sqlite3_errcode(db)))
            error = Damaged(path, DatabaseError(db));
        return nullptr;
    }
    // SQLite opens a file it may not write for reading only, and would
    // refuse every registration later: refuse to start instead.
    if (sqlite3_db_readonly(db, "main") == 1) {
        error = path
            + ": the members' file can only be read by this user (or lies on a read-only file system);"
              " the server must be able to write it";
        return nullptr;
    }
    sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
    // Before anything is written: is the file sound, with the tables of its
    // version? A page overwritten or a table dropped shows here, not as a
    // history with holes and every later match lost.
    int code = SQLITE_OK;
    const std::string check = QuickCheck(db, code);
    if (IsDamage(code) || (code == SQLITE_OK && check != "ok")) {
        error = Damaged(path, "quick_check: " + check);
        return nullptr;
    }
    if (code != SQLITE_OK) {
        error = path + ": cannot read the members' file: " + check;
        return nullptr;
    }
    const int version = schema::VersionOf(db);
    if (version >= 1 && version <= schema::kLatestVersion) {
        if (const auto missing = schema::Missing(db, version)) {
            error = Damaged(path, *missing);
            return nullptr;
        }
    }
    // WAL: reads never wait for a write. Then the tables of this version (an
    // older file migrated in one transaction); taking the write lock also
    // shows that the journal files beside the file can be written.
    char* message = nullptr;
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &message) != SQLITE_OK) {
        error = path + ": cannot write the members' file: " + DatabaseError(db, message);
        sqlite3_free(message);
        return nullptr;
    }
    std::string migrateError;
    if (!schema::Migrate(db, migrateError)) {
        error = path + ": cannot write the members' file: " + DatabaseError(db, migrateError.c_str());
        return nullptr;
    }
    if (const auto missing = schema::Missing(db, schema::kLatestVersion)) {
        error = Damaged(path, *missing);
        return nullptr;
    }
    // Every write is one transaction, synced with it: a server killed at any
    // moment keeps every match and member it had stored.
    Exec(db, "PRAGMA synchronous=FULL");
    database->thread_ = std::thread([raw = database.get()] { raw->Run(); });
    database->storeThread_ = database->thread_.get_id();
    return database;
}

Database::~Database()
{
    Close();
    sqlite3_close(db_);
}

void Database::Post(std::function<void(sqlite3*)> job)
{
    {
        std::lock_guard lock(mutex_);
        if (!closing_) {
            jobs_.push_back(std::move(job));
            wake_.notify_one();
            return;
        }
    }
    // The store thread has ended (or is ending: wait for it), unless this
    // is it, finishing its last jobs.
    std::lock_guard alone(afterClose_);
    if (std::this_thread::get_id() != storeThread_)
        Close();
    job(db_);
}

void Database::Close()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    std::lock_guard joining(joinMutex_);
    if (thread_.joinable())
        thread_.join();
}

void Database::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty())
            return; // closing, and every job done
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job(db_);
        lock.lock();
    }
}

BusyWait::BusyWait(sqlite3* db, std::chrono::milliseconds wait, std::chrono::milliseconds usual)
    : db_(db)
    , usual_(usual)
{
    sqlite3_busy_timeout(db_, static_cast<int>(wait.count()));
}

BusyWait::~BusyWait()
{
    sqlite3_busy_timeout(db_, static_cast<int>(usual_.count()));
}

Statement::Statement(sqlite3* db, const char* sql)
{
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
        statement_ = nullptr;
}

Statement::~Statement()
{
    sqlite3_finalize(statement_);
}

Statement& Statement::Bind(int index, const std::string& text)
{
    if (statement_)
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::Bind(int index, long long value)
{
    if (statement_)
        sqlite3_bind_int64(statement_, index, value);
    return *this;
}

Statement& Statement::BindNull(int index)
{
    if (statement_)
        sqlite3_bind_null(statement_, index);
    return *this;
}

Statement& Statement::BindColumn(int index, const Statement& from, int column)
{
    if (statement_ && from.statement_)
        sqlite3_bind_value(statement_, index, sqlite3_column_value(from.statement_, column));
    return *this;
}

void Statement::Reset()
{
    if (statement_) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
}

int Statement::Step()
{
    return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR;
}

std::string Statement::Text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                : std::string();
}

long long Statement::Int(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

bool Statement::IsNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

} // namespace tsukikage::server
