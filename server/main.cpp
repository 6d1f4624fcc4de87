// tsukikage-server: one karuta group's server. Serves the group's server
// root to the players, runs the matches, and takes the organiser's
// commands on a port of its own that only this machine can reach.

#include "server/GroupServer.h"
#include "server/admin/AdminPaths.h"
#include "server/base/ConsoleSecret.h"
#include "server/base/Schedule.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace tsukikage::server;

namespace {

// The whole usage: the server's options, then the admin commands.
std::string Usage()
{
    return ServerUsage() + AdminUsage();
}

// Writes a backup's bytes to file: a new file of this user's only, under a
// temporary name, synced, then renamed into place.
bool WriteBackup(const std::string& file, const std::string& bytes, std::string& error)
{
    if (bytes.compare(0, 16, std::string("SQLite format 3\0", 16)) != 0) {
        error = "the server's answer is no SQLite file";
        return false;
    }
    const std::string temporary = file + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = wrote > 0;
        done += ok ? static_cast<size_t>(wrote) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    const int reason = errno;
    if (fd >= 0)
        ::close(fd);
    if (ok && ::rename(temporary.c_str(), file.c_str()) == 0)
        return true;
    error = "cannot write " + file + ": " + std::strerror(ok ? errno : reason);
    ::unlink(temporary.c_str());
    return false;
}

// "tsukikage-server backup [--keep N] DATABASE FOLDER": a copy of the
// database into FOLDER, named after it and the moment
// (members-20261213-193000.sqlite), through SQLite's online backup, so it is
// whole also while a server writes the file; then only the newest N copies
// in FOLDER are kept (7). What the daily backup of the systemd units runs.
int RunBackup(const std::vector<std::string>& arguments)
{
    int keep = 7;
    size_t at = 0;
    if (arguments.size() >= 2 && arguments[0] == "--keep") {
        try {
            keep = std::stoi(arguments[1]);
        } catch (...) {
            keep = 0;
        }
        at = 2;
    }
    if (keep < 1 || arguments.size() != at + 2) {
        std::cerr << "usage: tsukikage-server backup [--keep N] DATABASE FOLDER\n";
        return 2;
    }
    const std::filesystem::path database = arguments[at];
    const std::filesystem::path folder = arguments[at + 1];
    std::error_code failure;
    if (!std::filesystem::is_regular_file(database, failure)) {
        std::cerr << "tsukikage-server backup: no database " << database.string() << "\n";
        return 1;
    }
    std::filesystem::create_directories(folder, failure);
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string prefix = database.stem().string() + "-";
    const std::filesystem::path target = folder / (prefix + stamp + ".sqlite");
    std::string error;
    if (!BackupFile(database.string(), target.string(), error)) {
        std::cerr << "tsukikage-server backup: " << error << "\n";
        return 1;
    }
    std::cout << "tsukikage-server backup: " << target.string() << "\n";
    // The stamps sort as the moments do: the oldest beyond the newest N go.
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.rfind(prefix, 0) == 0 && entry.path().extension() == ".sqlite"
            && name.size() == prefix.size() + 15 + 7)
            copies.push_back(entry.path());
    }
    std::sort(copies.begin(), copies.end());
    for (size_t i = 0; i + static_cast<size_t>(keep) < copies.size(); ++i) {
        std::filesystem::remove(copies[i], failure);
        std::cout << "tsukikage-server backup: removed " << copies[i].string() << "\n";
    }
    return 0;
}

// "tsukikage-server recover DAMAGED NEW": what can still be read of a
// damaged database, into a new one the server can start on.
int RunRecover(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2) {
        std::cerr << "usage: tsukikage-server recover DAMAGED-DATABASE NEW-DATABASE\n";
        return 2;
    }
    std::string report;
    std::string error;
    const bool ok = RecoverFile(arguments[0], arguments[1], report, error);
    std::cout << report;
    if (!ok) {
        std::cerr << "tsukikage-server recover: " << error << "\n";
        return 1;
    }
    std::cout << "tsukikage-server recover: " << arguments[1]
              << " holds what could be read; put it in the database's place while the server is stopped\n";
    return 0;
}

// "tsukikage-server admin [--admin-port N] [--secret-file FILE] COMMAND
// [ARGUMENT...]": sends one command to a running server on this machine
// with the console secret and prints its answer.
int RunAdmin(const std::vector<std::string>& arguments)
{
    int port = 8081;
    std::string secretFile = DefaultConsoleSecretFile(ServerOptions {}.database);
    size_t at = 0;
    while (
        at + 1 < arguments.size() && (arguments[at] == "--admin-port" || arguments[at] == "--secret-file")) {
        if (arguments[at] == "--secret-file") {
            secretFile = arguments[at + 1];
        } else {
            try {
                port = std::stoi(arguments[at + 1]);
            } catch (...) {
                port = -1;
            }
        }
        at += 2;
    }
    if (at >= arguments.size() || port <= 0 || port > 65535) {
        std::cerr << Usage();
        return 2;
    }
    const std::string command = arguments[at];
    // Help needs no server and no secret.
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << Usage();
        return 0;
    }
    const std::vector<std::string> rest(arguments.begin() + static_cast<long>(at) + 1, arguments.end());
    // The command's row of the admin table, and what its arguments make of
    // the request.
    const AdminPath* row = command == "console-url" ? nullptr : FindAdminCommand(command);
    AdminCall call;
    if (command != "console-url") {
        const auto problem = row ? row->call(rest, call) : std::optional<std::string>("no such command");
        if (problem) {
            std::cerr << "tsukikage-server admin: " << command << ": " << *problem << "\n\n" << Usage();
            return 2;
        }
    } else if (!rest.empty()) {
        std::cerr << "tsukikage-server admin: console-url takes no argument\n";
        return 2;
    }
    std::string error;
    const auto secret = ReadConsoleSecret(secretFile, error);
    if (!secret) {
        std::cerr << "tsukikage-server admin: " << error
                  << "\n(the server makes it beside its database at its first start; give its path with "
                     "--secret-file FILE)\n";
        return 1;
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    if (!row) {
        // The secret rides in the fragment, which a browser never sends:
        // the page takes it from there and drops it from the address bar.
        std::cout << origin << "/#secret=" << *secret << "\n";
        return 0;
    }
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    // A server busy with other admin connections answers late, not never.
    client.set_read_timeout(30);
    const httplib::Headers headers { { "X-Console-Secret", *secret } };
    const std::string target = httplib::append_query_params(row->path, call.params);
    auto result = std::string(row->method) == "GET"
        ? client.Get(target, headers)
        : client.Post(target, headers, call.body, call.contentType.c_str());
    if (!result) {
        // Only a refused connection means there is no server; a server that
        // took the command may have carried it out without an answer.
        if (result.error() == httplib::Error::Connection)
            std::cerr << "tsukikage-server admin: no server on 127.0.0.1:" << port << "\n";
        else
            std::cerr << "tsukikage-server admin: the server on 127.0.0.1:" << port << " gave no answer ("
                      << httplib::to_string(result.error()) << "); the command may have been carried out\n";
        return 1;
    }
    if (result->status == 403)
        std::cerr << "tsukikage-server admin: the server refused the console secret of " << secretFile
                  << " (is it this server's? give --secret-file)\n";
    if (!call.saveTo.empty() && result->status == 200) {
        if (!WriteBackup(call.saveTo, result->body, error)) {
            std::cerr << "tsukikage-server admin: " << error << "\n";
            return 1;
        }
        std::cout << "backup of " << result->body.size() << " bytes in " << call.saveTo << "\n";
        return 0;
    }
    std::cout << result->body;
    if (!result->body.empty() && result->body.back() != '\n')
        std::cout << "\n";
    return result->status == 200 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "admin")
        return RunAdmin(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    if (!arguments.empty() && arguments[0] == "backup")
        return RunBackup(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    if (!arguments.empty() && arguments[0] == "recover")
        return RunRecover(std::vector<std::string>(arguments.begin() + 1, arguments.end()));

    const ParseResult parsed = ParseServerOptions(arguments);
    if (parsed.help) {
        std::cout << Usage();
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "tsukikage-server: " << parsed.error << "\n\n" << Usage();
        return 2;
    }

    // The signals are taken by sigwait below, not by whichever thread runs.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // Every kept-alive player is an open descriptor: allow as many as the
    // system lets this user have.
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // Every card's reading signal and counter, with the machine's monotonic
    // time, in the output: when players say they heard nothing, this tells
    // what the server said and when.
    ServerOptions options = *parsed.options;
    options.eventLines = true;
    std::string error;
    auto server = GroupServer::Create(options, error);
    if (!server || !server->Start(error)) {
        server.reset(); // its messages first
        std::cerr << "tsukikage-server: " << error << "\n";
        return 1;
    }
    server->Announce("server root " + server->ServerRoot());
    server->Announce("group " + parsed.options->group + ", time service http://" + parsed.options->listen
        + ":" + std::to_string(server->PlayersPort()) + tsukikage::paths::kTimeService);
    server->Announce("admin port 127.0.0.1:" + std::to_string(server->AdminPort()));
    server->Announce("the organiser's console: tsukikage-server admin console-url");
    server->Announce("at most " + std::to_string(server->MaxConnections()) + " players' connections");
    server->Announce("next match "
        + (server->match().ScheduledStart() ? LocalDateTime(*server->match().ScheduledStart())
                                            : std::string("none scheduled")));

    int received = 0;
    sigwait(&stopSignals, &received);
    server->Announce("stopping");
    server->Stop();
    return 0;
}
