#pragma once

// Starting tsukikage-server in-process on free loopback ports, and playing
// a client's side of its protocols over real HTTP. Header-only: only the
// server tests link the server library.

#include "core/Protocol.h"
#include "net/ServerTextCodec.h"
#include "server/GroupServer.h"
#include "support/HttpProbe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tsukikage::test {

// Options of a quick server: free ports, root "/karuta/", group "demo",
// the member file given, no opponents, the cards of the source tree.
inline server::ServerOptions QuickServerOptions(const QString& database)
{
    server::ServerOptions options;
    options.port = 0;
    options.adminPort = 0;
    options.root = "/karuta/";
    options.group = "demo";
    options.database = database.toStdString();
    options.threads = 2;
    return options;
}

// An answer's body as a JSON object (an empty one when it is none).
inline QJsonObject JsonObject(const HttpAnswer& answer)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
}

class RunningServer {
public:
    // With a clock, the server's time is the test's: it stands still
    // between steps (Advance), and the card lists and the opponents follow
    // a fixed seed unless the options give one.
    static constexpr std::uint64_t kSeed = 20261210;
    explicit RunningServer(server::ServerOptions options, server::SteppedServerClock* clock = nullptr)
        : clock_(clock)
    {
        if (clock) {
            options.clock = clock;
            if (!options.seed)
                options.seed = kSeed;
        }
        server_ = server::GroupServer::Create(options, error_);
        if (server_ && !server_->Start(error_))
            server_.reset();
    }

    // Moves the stepped clock on by span, stepping the match at every moment
    // something falls due on the way, so each step happens at its own time
    // however far the clock moves.
    void Advance(std::chrono::nanoseconds span) { AdvanceTo(clock_->Now() + span); }
    // The same up to a moment of the stepped clock; when the match next
    // needs a step (time_point::max() when nothing is due).
    server::ServerClock::Steady::time_point AdvanceTo(server::ServerClock::Steady::time_point target)
    {
        auto next = server_->match().Step();
        for (; next <= target; next = server_->match().Step())
            clock_->AdvanceTo(next);
        clock_->AdvanceTo(target);
        const auto due = server_->match().Step();
        // What the store's thread was handed meanwhile (a registration's
        // check) is done by then, and the server's lines are written: the
        // server has caught up with the clock.
        server_->SettleStore();
        if (flushLog_)
            server_->FlushLog();
        return due;
    }
    // Steps that do not wait for the server's lines (a test whose log is
    // stalled on purpose).
    void FlushLogAfterSteps(bool on) { flushLog_ = on; }

    bool ok() const { return server_ != nullptr; }
    // The store's thread has done what it was handed (a check written).
    void SettleStore() const { server_->SettleStore(); }
    const std::string& error() const { return error_; }
    server::GroupServer& get() { return *server_; }
    void Stop() { server_.reset(); }

    // URL of a path below the server root, appended as the client does.
    std::string Url(const std::string& path) const { return server_->ServerRoot() + path; }
    std::string HostUrl(const std::string& target) const
    {
        return "http://127.0.0.1:" + std::to_string(server_->PlayersPort()) + target;
    }
    std::string AdminUrl(const std::string& target) const
    {
        return "http://127.0.0.1:" + std::to_string(server_->AdminPort()) + target;
    }
    std::string Text(const std::string& path, const std::string& source = "127.0.0.1") const
    {
        return HttpGet(Url(path), source).body;
    }
    // A command (POST) or a read (GET) on the admin port with the
    // console secret, as the organiser's console and admin client send them.
    HttpAnswer Admin(const std::string& target, const std::string& body = {}) const
    {
        return HttpRequest("POST", AdminUrl(target), body, "127.0.0.1", SecretHeader());
    }
    HttpAnswer AdminGet(const std::string& target) const
    {
        return HttpRequest("GET", AdminUrl(target), {}, "127.0.0.1", SecretHeader());
    }
    // A read on the admin port as JSON (an empty object when the answer is
    // none); State() is the organiser's view of the match ("/state").
    QJsonObject AdminJson(const std::string& target) const { return JsonObject(AdminGet(target)); }
    QJsonObject State() const { return AdminJson("/state"); }
    std::string SecretHeader() const { return "X-Console-Secret: " + server_->ConsoleSecret(); }

private:
    server::SteppedServerClock* clock_ = nullptr;
    bool flushLog_ = true;
    std::string error_;
    std::unique_ptr<server::GroupServer> server_;
};

// One value of a query on a member file, read with a connection of the test's own.
inline QString QueryOne(const QString& database, const char* sql)
{
    sqlite3* db = nullptr;
    QString value;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

inline bool Exec(const QString& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(database.toUtf8().constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The two-digit code of each symbol of an encoded nickname.
inline std::string SymbolCode(char symbol)
{
    const int code = NicknameCodeOf(symbol);
    return (code < 10 ? "0" : "") + std::to_string(code);
}

struct RegistrationOutcome {
    bool busy = false;
    bool checked = false;
    bool taken = false;
    std::string memberNumber; // five digits
};

// The client's registration: busy check, mark, positions, check, verdict,
// member counter, clearing the positions and the mark.
inline RegistrationOutcome RegisterOver(
    const RunningServer& server, const QString& nickname, const std::string& source = "127.0.0.1")
{
    RegistrationOutcome outcome;
    if (server.Text("nicka/busyin.dat", source) == "1") {
        outcome.busy = true;
        return outcome;
    }
    server.Text("nicka/busyin.php", source);
    const std::string code = EncodeServerText(nickname).toStdString();
    for (size_t p = 0; p < code.size(); ++p)
        server.Text("nicka/nick" + std::to_string(p + 1) + "/nick" + SymbolCode(code[p]) + ".php", source);
    server.Text("nicka/checkirai.php", source);
    server.SettleStore();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < until) {
        if (server.Text("nicka/checkirai.dat", source) == "0") {
            outcome.checked = true;
            break;
        }
    }
    if (outcome.checked) {
        outcome.taken = server.Text("nicka/mbr.dat", source) == "1";
        if (!outcome.taken) {
            const int counter = std::stoi(server.Text("nicka/mbrnbr.dat", source));
            char number[16];
            std::snprintf(number, sizeof number, "%05d", counter - 1);
            outcome.memberNumber = number;
        }
    }
    for (int p = 1; p <= 40; ++p)
        server.Text("nicka/nick" + std::to_string(p) + "/nick00.php", source);
    server.Text("nicka/busyinclr.php", source);
    return outcome;
}

// The server's messages (ServerOptions::log), collected for the test to read.
class LogCapture {
public:
    std::function<void(const std::string&)> Sink()
    {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> Containing(const std::string& text) const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const auto& line : lines_) {
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        }
        return found;
    }
    bool Has(const std::string& text) const { return !Containing(text).empty(); }
    std::string All() const
    {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& line : lines_)
            all += line + "\n";
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace tsukikage::test
