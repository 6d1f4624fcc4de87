#pragma once

#include "server/base/Reply.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tsukikage::server {

class AdminSite;

// One admin request as a handler sees it.
struct AdminRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> params;
    std::string body;
};

// What the command-line client sends for a command: the query's values, the
// body, and the file its answer goes to (a backup) if not the output.
struct AdminCall {
    std::multimap<std::string, std::string> params;
    std::string body;
    std::string contentType = "application/octet-stream";
    std::string saveTo;
};

// The admin side in one table: every path the admin port answers, with the
// method it takes, what kind of path it is, what carries it out and the
// command-line client's word for it. The console's gate (ConsoleGuard)
// lets through only a row's method on a row's path (HEAD with GET), asks the
// secret of all but the console's files and answers any other path 404;
// AdminSite carries out the row's handler and nothing else; the client's
// commands and their usage come from the rows with a word.
struct AdminPath {
    enum class Kind {
        Read, // changes nothing: GET (and HEAD)
        Command, // changes something: POST only
        ConsoleFile, // the console's page, script, style: no secret, GET
    };
    const char* path;
    const char* method; // "GET" or "POST"
    Kind kind;
    Reply (AdminSite::*handler)(const AdminRequest& request); // none for a console file
    // The command-line client: its word, its arguments and help in the usage
    // ('\n' continues a line), and how its arguments become the request:
    // an error message when they do not fit.
    const char* command = nullptr;
    const char* arguments = "";
    const char* help = "";
    std::optional<std::string> (*call)(const std::vector<std::string>& arguments, AdminCall& call) = nullptr;
};

const std::vector<AdminPath>& AdminPaths();
// The row of this path and method (HEAD finds GET's); nothing when none.
const AdminPath* FindAdminPath(const std::string& path, const std::string& method);
// The methods the path takes, for a 405's Allow ("GET, HEAD", "POST"); empty
// when the table lacks the path.
std::string AllowedMethods(const std::string& path);
// The row of a command-line word.
const AdminPath* FindAdminCommand(const std::string& command);

// The admin commands' part of the usage: the client's words from the table,
// and console-url, which needs no server.
std::string AdminUsage();

} // namespace tsukikage::server
