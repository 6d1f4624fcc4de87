#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace tsukikage::server {

// The server's SQLite file, worked on by one thread with one connection:
// the members, the group's settings and the match history. Every query and
// write is a job run on that thread in the order given; a caller either
// waits for its job (the admin side, the start) or hands it over and goes
// on (a player's registration, whose answer comes when the job is done).
// No lock that a player's request takes is held while a job runs, so a
// slow disk or a lock held by another process delays only the jobs.
//
// Open checks the file before anything is written to it: SQLite's
// quick_check and the tables of its version. A damaged file is refused with
// a message that says what to do, so that a server never runs on it and
// loses every match that follows.
class Database {
public:
    // busyTimeout: how long a job waits for a lock another process holds
    // on the file (unless it says otherwise, BusyWait).
    static std::unique_ptr<Database> Open(
        const std::string& path, std::chrono::milliseconds busyTimeout, std::string& error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& Path() const { return path_; }
    std::chrono::milliseconds BusyTimeout() const { return busyTimeout_; }

    // Runs job(db) on the store thread and returns what it returns.
    template <typename Job> auto Call(Job job) -> std::invoke_result_t<Job&, sqlite3*>
    {
        using Result = std::invoke_result_t<Job&, sqlite3*>;
        std::packaged_task<Result(sqlite3*)> task(std::move(job));
        auto result = task.get_future();
        auto shared = std::make_shared<decltype(task)>(std::move(task));
        Post([shared](sqlite3* db) { (*shared)(db); });
        return result.get();
    }
    // Runs job(db) on the store thread later, in turn.
    void Post(std::function<void(sqlite3*)> job);
    // Runs every job handed over so far, then ends the store thread; a job
    // handed over later runs at once on its caller's thread, one at a time.
    // Called before the objects the jobs call back into go away.
    void Close();

private:
    Database(std::string path, std::chrono::milliseconds busyTimeout);
    void Run();

    std::string path_;
    std::chrono::milliseconds busyTimeout_;
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(sqlite3*)>> jobs_;
    bool closing_ = false;
    std::thread thread_;
    std::thread::id storeThread_; // set once, before any job
    std::mutex afterClose_; // jobs after Close, one at a time
    std::mutex joinMutex_; // one joins the store thread
};

// SQLite's message for the connection's last error, with the system's
// reason when a system call failed (a full disk, a refused open).
std::string DatabaseError(sqlite3* db, const char* message = nullptr);

// A job's own wait for another process's lock: set for the job, the
// default again at its end. A match kept in the journal waits briefly (it is
// stored again later); a player's registration the default.
class BusyWait {
public:
    // The wait for this job, and the one to go back to after it.
    BusyWait(sqlite3* db, std::chrono::milliseconds wait, std::chrono::milliseconds usual);
    ~BusyWait();
    BusyWait(const BusyWait&) = delete;
    BusyWait& operator=(const BusyWait&) = delete;

private:
    sqlite3* db_;
    std::chrono::milliseconds usual_;
};

// One prepared statement, finalised at the end of its scope. Values are
// always bound, never written into the SQL.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    Statement& Bind(int index, const std::string& text);
    Statement& Bind(int index, long long value);
    Statement& BindNull(int index);
    // The value of another statement's column in its row, as it is.
    Statement& BindColumn(int index, const Statement& from, int column);
    // Ready to run again (with new values).
    void Reset();
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step();
    std::string Text(int column) const;
    long long Int(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Runs SQL without results; false on any error.
bool Exec(sqlite3* db, const char* sql);

} // namespace tsukikage::server
