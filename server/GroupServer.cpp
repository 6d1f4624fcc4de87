#include "GroupServer.h"

#include "ConsoleFiles.h"
#include "ConsoleSecret.h"

#include <httplib.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#ifndef TSUKIKAGE_SERVER_SOURCE_CONTENT
#define TSUKIKAGE_SERVER_SOURCE_CONTENT ""
#endif

namespace tsukikage::server {

namespace {

const char* const kWelcome = "ツキカゲの練習サーバーへようこそ。\n"
                             "「お知らせを閉じる」を押すと、開始予定時刻に試合が始まります。\n"
                             "読まれた札を、誰よりも早く取ってください。";

void Answer(httplib::Response& res, Reply reply)
{
    res.status = reply.status;
    // Every answer may change from one poll to the next.
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (!reply.allow.empty())
        res.set_header("Allow", reply.allow);
    res.set_content(reply.shared ? *reply.shared : std::move(reply.body), reply.contentType.c_str());
}

} // namespace

const ServerClock& SystemClock()
{
    static const SystemServerClock clock;
    return clock;
}

std::string GroupServer::DefaultContentDir()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // A build tree (build/../server/content), then an installation
        // (bin/../share/tsukikage-server/content).
        const auto prefix = exe.parent_path().parent_path();
        for (const auto& beside :
            { prefix / "server" / "content", prefix / "share" / "tsukikage-server" / "content" })
            if (std::filesystem::exists(beside / "cards.txt", error))
                return beside.string();
    }
    return TSUKIKAGE_SERVER_SOURCE_CONTENT;
}

GroupServer::GroupServer(const ServerOptions& options)
    : options_(options)
{
}

GroupServer::~GroupServer()
{
    Stop();
}

std::unique_ptr<GroupServer> GroupServer::Create(const ServerOptions& options, std::string& error)
{
    std::unique_ptr<GroupServer> server(new GroupServer(options));
    server->log_ = std::make_unique<Log>(options.log);
    if (server->options_.contentDir.empty())
        server->options_.contentDir = DefaultContentDir();
    auto cards = LoadCards(server->options_.contentDir + "/cards.txt", error);
    if (!cards)
        return nullptr;
    server->cards_ = std::move(*cards);
    server->members_ = MemberStore::Open(options.database, error);
    if (!server->members_)
        return nullptr;
    const std::string secretFile = options.consoleSecretFile.empty()
        ? DefaultConsoleSecretFile(options.database)
        : options.consoleSecretFile;
    auto secret = LoadOrCreateConsoleSecret(secretFile, error);
    if (!secret)
        return nullptr;
    server->consoleSecret_ = std::move(*secret);
    server->guard_ = std::make_unique<ConsoleGuard>(server->consoleSecret_, options.consoleHosts);
    server->store_ = GroupStore::Open(options.database, error);
    if (!server->store_)
        return nullptr;
    // The settings: stored ones over the options' first values; any the
    // file lacks are stored now, so that they hold from here on.
    GroupConfig config;
    config.weekdays = options.weekdays;
    config.notice = options.notice.empty() ? kWelcome : options.notice;
    config.sessionLabel = options.sessionLabel;
    config.faceSet = options.faceSet;
    config.specialFlag = options.specialFlag;
    config.venue = options.venue;
    config.startTimes = options.startTimes;
    if (config.startTimes.empty() && options.start && !options.start->relative)
        config.startTimes.push_back(options.start->secondOfDay);
    config.daysOff = options.daysOff;
    const auto stored = server->store_->Settings();
    for (const std::string& key : config.ApplyStored(stored))
        server->log_->Line(
            options.database + ": the stored setting " + key + " is not valid; the options' value is used");
    std::map<std::string, std::string> missing;
    for (const auto& [key, value] : config.Stored()) {
        // The schedule is stored once given: a server started without one
        // takes the one of a later start's options.
        const bool schedule = key == "startTimes" || key == "daysOff";
        if (!stored.count(key) && !(schedule && value.empty()))
            missing[key] = value;
    }
    if (!missing.empty() && !server->store_->SaveSettings(missing, error)) {
        error = options.database + ": cannot store the settings: " + error;
        return nullptr;
    }
    MatchTiming timing;
    timing.pace = options.pace;
    timing.gap = options.gap;
    timing.openBefore = options.openBefore;
    timing.nearGo = options.nearGo;
    timing.leadIn = options.leadIn;
    timing.lead = options.lead;
    timing.restartPulse = options.restartPulse;
    const ServerClock& clock = server->Clock();
    server->registration_ = std::make_unique<Registration>(
        *server->members_, clock, *server->log_, options.registrationsPerHour);
    server->match_ = std::make_unique<Match>(
        timing, options.opponents, clock, options.seed ? *options.seed : std::random_device {}());
    server->match_->SetEventLog(options.eventLog);
    server->settings_ = std::make_unique<GroupSettings>(config);
    server->standings_ = std::make_unique<StandingsBoard>(*server->store_, clock);
    server->standings_->Render();
    server->planner_ = std::make_unique<MatchPlanner>(*server->match_, *server->store_, *server->members_,
        *server->settings_, clock, *server->log_, *server->standings_);
    server->match_->SetEndListener(
        [planner = server->planner_.get()](const MatchOutcome& outcome) { planner->Ended(outcome); });
    server->activity_ = std::make_unique<ClientActivity>(clock);
    server->players_ = std::make_unique<PlayerSite>(server->options_, server->cards_, *server->match_,
        *server->registration_, *server->members_, *server->settings_, clock, *server->standings_,
        *server->activity_);
    server->admin_ = std::make_unique<AdminSite>(*server->match_, *server->members_, *server->settings_,
        clock, *server->store_, *server->planner_, *server->activity_, *server->registration_);
    return server;
}

namespace {

// "ADDRESS:PORT", an IPv6 address in brackets.
std::string ConnectionName(const std::string& address, const std::string& port)
{
    if (port.empty())
        return address;
    return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + port;
}

// A port number as a proxy writes it: 1 to 65535, digits only.
bool IsPortText(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text[0] == '0')
        return false;
    for (const char ch : text)
        if (ch < '0' || ch > '9')
            return false;
    return std::stoi(text) <= 65535;
}

std::string Trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

} // namespace

Caller GroupServer::CallerOf(const PlayerRequest& request) const
{
    // Behind a local reverse proxy every peer is the proxy: the player is
    // the address the proxy appended last, and its connection the port the
    // proxy names with it (without one, the players of one address share
    // one connection's name).
    if (options_.forwardedFor && IsLoopback(request.peer) && !request.forwardedFor.empty()) {
        const size_t comma = request.forwardedFor.rfind(',');
        const std::string last = Trimmed(
            comma == std::string::npos ? request.forwardedFor : request.forwardedFor.substr(comma + 1));
        if (!last.empty() && last.size() < 64) {
            const std::string port = Trimmed(request.forwardedPort);
            return Caller { last, ConnectionName(last, IsPortText(port) ? port : std::string()) };
        }
    }
    return Caller { request.peer, ConnectionName(request.peer, std::to_string(request.peerPort)) };
}

bool GroupServer::Start(std::string& error)
{
    if (started_)
        return true;
    playersHttp_ = std::make_unique<PlayersHttp>(
        [this](const PlayerRequest& request) {
            const size_t question = request.target.find('?');
            const std::string path = request.target.substr(0, question);
            const std::string query
                = question == std::string::npos ? std::string() : request.target.substr(question + 1);
            return players_->Handle(request.method, path, query, CallerOf(request));
        },
        options_.threads,
        ConnectionLimits { options_.maxConnections, options_.maxPerAddress, options_.forwardedFor }, *log_);
    adminHttp_ = std::make_unique<httplib::Server>();

    // The admin port is this server's alone: no SO_REUSEPORT (which
    // cpp-httplib sets by default and which would let a second server bind
    // the same port and take half the commands).
    adminHttp_->set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    adminHttp_->new_task_queue = [] { return new httplib::ThreadPool(kAdminThreads); };
    adminHttp_->set_tcp_nodelay(true);
    // One command a connection, and a connection that says nothing is
    // closed after a second: each holds one of the few threads meanwhile.
    adminHttp_->set_keep_alive_max_count(1);
    adminHttp_->set_keep_alive_timeout(kAdminIdleSeconds);
    adminHttp_->set_read_timeout(2, 0);
    adminHttp_->set_write_timeout(5, 0);
    adminHttp_->set_payload_max_length(GroupSettings::kMaxPicture + 1024);
    // Every request passes the console's gate first (ConsoleGuard): its
    // Host and Origin, the secret, the method. The console's own files are
    // answered here; a refused request's body is never read.
    adminHttp_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!IsLoopback(req.remote_addr)) {
            Answer(res, Reply::Status(403, "admin commands only from this machine\n"));
            return httplib::Server::HandlerResponse::Handled;
        }
        ConsoleRequest request;
        request.method = req.method;
        request.path = req.path;
        request.host = req.get_header_value("Host");
        request.hasOrigin = req.has_header("Origin");
        request.origin = req.get_header_value("Origin");
        request.secret = req.get_header_value("X-Console-Secret");
        if (auto refusal = guard_->Check(request)) {
            Answer(res, std::move(*refusal));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (ConsoleGuard::KindOf(req.path) == ConsoleGuard::Kind::Static) {
            const ConsoleFile* file = FindConsoleFile(req.path);
            if (!file) {
                Answer(res, Reply::Status(404, "not found\n"));
                return httplib::Server::HandlerResponse::Handled;
            }
            // The page runs only its own script and style, talks only to
            // this port and is never framed by another page.
            for (const auto& [name, value] : PageHeaders(
                     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
                     "connect-src 'self'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'"))
                res.set_header(name, value);
            res.set_header("Cache-Control", "no-store");
            res.set_content(std::string(file->content), std::string(file->contentType).c_str());
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Handlers, not the pre-routing hook: a command's body (the notice, a
    // picture) is read only for a matched handler.
    const auto command = [this](const httplib::Request& req, httplib::Response& res) {
        Answer(res, admin_->Handle(req.method, req.path, req.params, req.body));
    };
    adminHttp_->Get("/.*", command);
    adminHttp_->Post("/.*", command);

    if (!playersHttp_->Bind(options_.listen, options_.port, error))
        return false;
    playersPort_ = playersHttp_->Port();

    errno = 0;
    if (options_.adminPort == 0) {
        adminPort_ = adminHttp_->bind_to_any_port("127.0.0.1");
    } else if (adminHttp_->bind_to_port("127.0.0.1", options_.adminPort)) {
        adminPort_ = options_.adminPort;
    }
    guard_->SetPort(adminPort_);
    if (adminPort_ <= 0) {
        const int reason = errno;
        error = "cannot listen on 127.0.0.1:" + std::to_string(options_.adminPort) + " (admin port)";
        if (reason == EADDRINUSE)
            error += ": in use, perhaps by another tsukikage-server; give another --admin-port";
        else if (reason != 0)
            error += std::string(": ") + std::strerror(reason);
        playersHttp_.reset();
        return false;
    }

    playersHttp_->Run();
    adminThread_ = std::thread([this] { adminHttp_->listen_after_bind(); });
    while (!adminHttp_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    match_->StartDriver();
    // A delay is a one-off match (the schedule goes on after it); times of
    // day are the schedule's, stored with the settings.
    if (options_.start && options_.start->relative)
        planner_->Begin(StartTimeOf(*options_.start, Clock().WallNow()));
    else
        planner_->Begin(std::nullopt);
    started_ = true;
    return true;
}

void GroupServer::Stop()
{
    if (match_) {
        // A match open or being read is stopped first, so that it is stored
        // (as stopped) while the store is open: a restart or an upgrade keeps
        // it. Match::Stop delivers it on this thread, after any delivery the
        // driver is making, holding none of the match's locks meanwhile.
        const Match::Phase phase = match_->CurrentPhase();
        if (phase == Match::Phase::Open || phase == Match::Phase::Reading)
            match_->Stop();
        match_->StopDriver();
    }
    if (playersHttp_)
        playersHttp_->Stop();
    if (adminHttp_)
        adminHttp_->stop();
    if (adminThread_.joinable())
        adminThread_.join();
    started_ = false;
}

std::string GroupServer::ServerRoot() const
{
    const std::string host
        = options_.listen.find(':') != std::string::npos ? "[" + options_.listen + "]" : options_.listen;
    return "http://" + host + ":" + std::to_string(playersPort_) + options_.root;
}

} // namespace tsukikage::server
