// tsukikage-server: one karuta group's server. Serves the group's server
// root to the players, runs the matches, and takes the organiser's
// commands on a port of its own that only this machine can reach.

#include "ConsoleSecret.h"
#include "GroupServer.h"
#include "Schedule.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace tsukikage::server;

namespace {

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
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
        std::cerr << ServerUsage();
        return 2;
    }
    const std::string command = arguments[at];
    // Help needs no server and no secret.
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << ServerUsage();
        return 0;
    }
    const std::vector<std::string> rest(arguments.begin() + static_cast<long>(at) + 1, arguments.end());
    std::string error;
    const auto secret = ReadConsoleSecret(secretFile, error);
    if (!secret) {
        std::cerr << "tsukikage-server admin: " << error
                  << "\n(the server makes it beside its database at its first start; give its path with "
                     "--secret-file FILE)\n";
        return 1;
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    if (command == "console-url" && rest.empty()) {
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
    httplib::Params params;
    std::string body;
    std::string contentType = "application/octet-stream";
    std::string path;
    bool read = false;
    if (command == "start" && rest.size() <= 1) {
        path = "/start";
        params.emplace("in", rest.empty() ? "10" : rest[0]);
    } else if (command == "start-at" && rest.size() == 1) {
        path = "/start-at";
        params.emplace("time", rest[0]);
    } else if ((command == "stop" || command == "restart") && rest.empty()) {
        path = "/" + command;
    } else if ((command == "state" || command == "settings" || command == "members" || command == "history")
        && rest.empty()) {
        path = "/" + command;
        read = true;
    } else if (command == "free" && rest.size() == 1) {
        path = "/members/free";
        params.emplace("number", rest[0]);
    } else if (command == "set" && rest.size() == 2) {
        path = "/settings";
        QJsonObject change;
        if (rest[0] == "startTimes" || rest[0] == "daysOff") {
            QJsonArray items;
            for (const std::string& item : SplitList(rest[1]))
                items.append(QString::fromStdString(item));
            change[QString::fromStdString(rest[0])] = items;
        } else {
            change[QString::fromStdString(rest[0])] = QString::fromStdString(rest[1]);
        }
        body = QJsonDocument(change).toJson(QJsonDocument::Compact).toStdString();
        contentType = "application/json";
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
    auto result
        = read ? client.Get(target, headers) : client.Post(target, headers, body, contentType.c_str());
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
              << "tsukikage-server: the organiser's console: tsukikage-server admin console-url\n"
              << "tsukikage-server: at most " << server->MaxConnections() << " players' connections\n"
              << "tsukikage-server: next match "
              << (server->match().ScheduledStart() ? LocalDateTime(*server->match().ScheduledStart())
                                                   : std::string("none scheduled"))
              << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    std::cout << "tsukikage-server: stopping" << std::endl;
    server->Stop();
    return 0;
}
