// tsukikage-server: one karuta group's server. Serves the group's server
// root to the players, runs the matches, and takes the organiser's
// commands on a port of its own that only this machine can reach.

#include "GroupServer.h"
#include "Schedule.h"

#include <httplib.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace tsukikage::server;

namespace {

// "tsukikage-server admin [--admin-port N] COMMAND [ARGUMENT...]": sends one
// command to a running server on this machine and prints its answer.
int RunAdmin(const std::vector<std::string>& arguments)
{
    int port = 8081;
    size_t at = 0;
    if (at + 1 < arguments.size() && arguments[at] == "--admin-port") {
        try {
            port = std::stoi(arguments[at + 1]);
        } catch (...) {
            port = -1;
        }
        at += 2;
    }
    if (at >= arguments.size() || port <= 0 || port > 65535) {
        std::cerr << ServerUsage();
        return 2;
    }
    const std::string command = arguments[at];
    const std::vector<std::string> rest(arguments.begin() + static_cast<long>(at) + 1, arguments.end());
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    // A server busy with other admin connections answers late, not never.
    client.set_read_timeout(30);
    httplib::Params params;
    std::string body;
    std::string path;
    if (command == "start") {
        path = "/start";
        params.emplace("in", rest.empty() ? "10" : rest[0]);
    } else if (command == "start-at" && rest.size() == 1) {
        path = "/start-at";
        params.emplace("time", rest[0]);
    } else if (command == "stop" || command == "restart" || command == "state") {
        path = "/" + command;
    } else if (command == "image" && (rest.size() == 1 || rest.size() == 2)) {
        path = "/image";
        params.emplace("key", rest[0]);
        if (rest.size() == 2) {
            std::ifstream in(rest[1], std::ios::binary);
            if (!in) {
                std::cerr << "tsukikage-server admin: cannot read " << rest[1] << "\n";
                return 1;
            }
            std::ostringstream content;
            content << in.rdbuf();
            body = content.str();
        }
    } else if (command == "rest" && rest.size() == 1 && (rest[0] == "on" || rest[0] == "off")) {
        path = "/rest";
        params.emplace("on", rest[0] == "on" ? "1" : "0");
    } else if (command == "notice" && !rest.empty()) {
        path = "/notice";
        for (size_t i = 0; i < rest.size(); ++i)
            body += (i ? " " : "") + rest[i];
    } else {
        std::cerr << "tsukikage-server admin: unknown command or wrong arguments: " << command << "\n";
        return 2;
    }
    const std::string target = httplib::append_query_params(path, params);
    auto result = client.Post(target, body, "application/octet-stream");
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

    const ParseResult parsed = ParseServerOptions(arguments);
    if (parsed.help) {
        std::cout << ServerUsage();
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "tsukikage-server: " << parsed.error << "\n\n" << ServerUsage();
        return 2;
    }

    // The signals are taken by sigwait below, not by whichever thread runs.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // Every kept-alive player is an open descriptor: allow as many as the
    // system lets this user have.
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // Every card's reading signal and counter, with the machine's monotonic
    // time, in the log: when players say they heard nothing, this tells
    // what the server said and when.
    ServerOptions options = *parsed.options;
    options.eventLog
        = [](const std::string& line) { std::cout << "tsukikage-server: " << line << std::endl; };
    std::string error;
    auto server = GroupServer::Create(options, error);
    if (!server || !server->Start(error)) {
        std::cerr << "tsukikage-server: " << error << "\n";
        return 1;
    }
    std::cout << "tsukikage-server: server root " << server->ServerRoot() << "\n"
              << "tsukikage-server: group " << parsed.options->group << ", time service http://"
              << parsed.options->listen << ":" << server->PlayersPort() << tsukikage::paths::kTimeService
              << "\n"
              << "tsukikage-server: admin port 127.0.0.1:" << server->AdminPort() << "\n"
              << "tsukikage-server: at most " << server->MaxConnections() << " players' connections\n"
              << "tsukikage-server: next match "
              << (server->match().ScheduledStart() ? LocalDateTime(*server->match().ScheduledStart())
                                                   : std::string("none scheduled"))
              << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    std::cout << "tsukikage-server: stopping" << std::endl;
    server->Stop();
    return 0;
}
