#pragma once

#include "server/base/Reply.h"

#include <optional>
#include <string>
#include <vector>

namespace tsukikage::server {

// One admin request as the guard sees it: the headers it judges by.
struct ConsoleRequest {
    std::string method; // "GET", "POST", ...
    std::string path; // without the query
    std::string host; // the Host header ("" when none)
    std::string origin; // the Origin header ("" when none)
    bool hasOrigin = false;
    std::string secret; // the X-Console-Secret header ("" when none)
};

// The admin side's gate, before any path is carried out. A web page the
// organiser happens to visit can make their browser send requests to the
// admin port on 127.0.0.1, and through a name of its own that resolves to
// 127.0.0.1 read the answers too. So:
//   - the Host must be one of the console's own names (127.0.0.1:PORT,
//     localhost:PORT, [::1]:PORT, or a name given for a reverse proxy):
//     a page of a foreign name gets nothing, not even the console's files;
//   - an Origin header must be the console's own origin;
//   - every path but the console's own files needs the secret;
//   - a path the admin table (AdminPaths) lacks is answered 404, and a path
//     takes its rows' methods only: the commands POST (a GET is refused
//     with 405 and never carried out), the reads GET and HEAD.
class ConsoleGuard {
public:
    // extraHosts: "NAME" or "NAME:PORT" as a reverse proxy passes the Host.
    ConsoleGuard(std::string secret, std::vector<std::string> extraHosts);

    // The admin port, known once it is bound.
    void SetPort(int port);

    // The refusal for a request that may not pass, or nothing.
    std::optional<Reply> Check(const ConsoleRequest& request) const;

private:
    bool IsLoopbackHost(const std::string& host) const; // host in lower case
    bool IsProxyHost(const std::string& host) const; // host in lower case
    bool IsOwnHost(const std::string& host) const;
    bool IsOwnOrigin(const std::string& origin) const;

    std::string secret_;
    std::vector<std::string> extraHosts_;
    int port_ = 0;
};

} // namespace tsukikage::server
