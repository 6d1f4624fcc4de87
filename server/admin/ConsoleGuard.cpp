/*
 * Screens each admin-port request before it is handled, returning a refusal Reply or nullopt to
 * let it pass. The Host must be a loopback name with the set port or one of the extra hosts,
 * compared without case. An Origin, when present, must name the same place. The console's files
 * then pass for their listed methods without the secret. Every other path needs the secret before
 * the admin table's methods for the path are checked.
 */
#include "server/admin/ConsoleGuard.h"

#include "server/admin/AdminPaths.h"
#include "server/base/ConsoleSecret.h"

#include <algorithm>
#include <cctype>

namespace tsukikage::server {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

Reply Refusal(int status, const std::string& message)
{
    return Reply::Status(status, "{\"error\":\"" + message + "\"}\n", "application/json");
}

} // namespace

ConsoleGuard::ConsoleGuard(std::string secret, std::vector<std::string> extraHosts)
    : secret_(std::move(secret))
{
    // Extra hosts are lowered once here, so IsProxyHost can compare exactly against lowered input.
    for (auto& host : extraHosts)
        extraHosts_.push_back(Lower(std::move(host)));
}

void ConsoleGuard::SetPort(int port)
{
    port_ = port;
}

bool ConsoleGuard::IsLoopbackHost(const std::string& host) const
{
    // Loopback names match only with this exact port, and never while port_ is not positive. With
    // port 8080, "localhost:8080" passes, while "localhost" and "localhost:80" do not.
    const std::string port = ":" + std::to_string(port_);
    return port_ > 0 && (host == "127.0.0.1" + port || host == "localhost" + port || host == "[::1]" + port);
}

bool ConsoleGuard::IsProxyHost(const std::string& host) const
{
    return std::find(extraHosts_.begin(), extraHosts_.end(), host) != extraHosts_.end();
}

bool ConsoleGuard::IsOwnHost(const std::string& host) const
{
    const std::string name = Lower(host);
    return IsLoopbackHost(name) || IsProxyHost(name);
}

bool ConsoleGuard::IsOwnOrigin(const std::string& origin) const
{
    // The console itself is plain HTTP on loopback; a reverse proxy may
    // serve it under its name over either.
    const std::string text = Lower(origin);
    if (text.rfind("http://", 0) == 0) {
        const std::string host = text.substr(7);
        return IsLoopbackHost(host) || IsProxyHost(host);
    }
    if (text.rfind("https://", 0) == 0)
        return IsProxyHost(text.substr(8));
    return false;
}

std::optional<Reply> ConsoleGuard::Check(const ConsoleRequest& request) const
{
    if (!IsOwnHost(request.host))
        return Refusal(403, "the console answers only under its own address");
    if (request.hasOrigin && !IsOwnOrigin(request.origin))
        return Refusal(403, "requests from other web pages are refused");
    const AdminPath* row = FindAdminPath(request.path, request.method);
    const std::string allowed = AllowedMethods(request.path);
    const auto wrongMethod = [&allowed](const char* message) {
        Reply reply = Refusal(405, message);
        reply.allow = allowed;
        return reply;
    };
    // The console's own files: for anyone on this machine, read only.
    const AdminPath* file = FindAdminPath(request.path, "GET");
    // The console's files are checked before the secret, so they load without it. A wrong method
    // on them still gets 405.
    if (file && file->kind == AdminPath::Kind::ConsoleFile)
        return row ? std::nullopt : std::optional<Reply>(wrongMethod("GET only"));
    // Without the secret, even an unknown path gets 403 rather than 404.
    if (!SameSecret(request.secret, secret_))
        return Refusal(403, "the console secret is missing or wrong");
    if (allowed.empty())
        return Refusal(404, "no such path");
    // The path exists but not for this method, so the reply is 405 with the path's methods in
    // allow.
    if (!row) {
        if (allowed == "POST")
            return wrongMethod("this command takes POST only");
        if (allowed == "GET, HEAD")
            return wrongMethod("this path takes GET only");
        return wrongMethod("GET or POST only");
    }
    return std::nullopt;
}

} // namespace tsukikage::server
