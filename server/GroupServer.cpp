#include "server/GroupServer.h"

#include "server/admin/ConsoleFiles.h"
#include "server/base/ConsoleSecret.h"
#include "server/http/AdminHttp.h"

#include <sys/socket.h>

#include <any>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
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
    const ServerOptions& o = server->options_;
    // The match's lines go to the output only when someone reads them.
    server->log_ = std::make_unique<Log>(o.log, o.eventLog);
    if (server->options_.contentDir.empty())
        server->options_.contentDir = DefaultContentDir();
    auto cards = LoadCards(o.contentDir + "/cards.txt", error);
    if (!cards)
        return nullptr;
    server->cards_ = std::move(*cards);
    if (!server->OpenStore(error))
        return nullptr;
    const std::string secretFile
        = o.consoleSecretFile.empty() ? DefaultConsoleSecretFile(o.database) : o.consoleSecretFile;
    auto secret = LoadOrCreateConsoleSecret(secretFile, error);
    if (!secret)
        return nullptr;
    server->consoleSecret_ = std::move(*secret);
    server->guard_ = std::make_unique<ConsoleGuard>(server->consoleSecret_, o.consoleHosts);
    if (!server->LoadSettings(error))
        return nullptr;
    server->MakeParts();
    return server;
}

bool GroupServer::OpenStore(std::string& error)
{
    // One connection on one thread for the members, the settings and the
    // history; the journal of matches not yet stored beside it.
    database_ = Database::Open(options_.database, options_.busyTimeout, error);
    if (!database_)
        return false;
    store_ = std::make_unique<GroupStore>(*database_);
    archive_ = MatchArchive::Open(*store_, JournalPathOf(options_.database), *log_, error);
    if (!archive_)
        return false;
    members_ = std::make_unique<MemberBook>(*store_, store_->Members());
    return true;
}

bool GroupServer::LoadSettings(std::string& error)
{
    // The settings: stored ones over the options' first values; any the
    // file lacks are stored now, so that they hold from here on.
    GroupConfig& config = config_;
    config = options_.settings;
    if (config.notice.empty())
        config.notice = kWelcome;
    if (config.startTimes.empty() && options_.start && !options_.start->relative)
        config.startTimes.push_back(options_.start->secondOfDay);
    const auto stored = store_->Settings();
    for (const std::string& key : config.ApplyStored(stored))
        log_->Line(
            options_.database + ": the stored setting " + key + " is not valid; the options' value is used");
    std::map<std::string, std::string> missing;
    for (const auto& [key, value] : config.Stored()) {
        // The schedule is stored once given: a server started without one
        // takes the one of a later start's options.
        const bool schedule = key == "startTimes" || key == "daysOff";
        if (!stored.count(key) && !(schedule && value.empty()))
            missing[key] = value;
    }
    if (!missing.empty() && !store_->SaveSettings(missing, error)) {
        error = options_.database + ": cannot store the settings: " + error;
        return false;
    }
    return true;
}

void GroupServer::MakeParts()
{
    const ServerClock& clock = Clock();
    registration_ = std::make_unique<Registration>(*members_, clock, *log_, options_.registrationsPerHour);
    match_ = std::make_unique<Match>(
        options_.timing, options_.opponents, clock, options_.seed ? *options_.seed : std::random_device {}());
    if (options_.eventLog || options_.eventLines)
        match_->SetEventLog([log = log_.get()](const std::string& line) { log->Output(line); });
    settings_ = std::make_unique<GroupSettings>(config_);
    standings_ = std::make_unique<StandingsBoard>(*store_, clock);
    standings_->Render();
    planner_ = std::make_unique<MatchPlanner>(*match_, *archive_, *members_, *settings_, clock, *standings_);
    match_->SetKeeper([planner = planner_.get()](const MatchOutcome& outcome) { planner->Keep(outcome); });
    match_->SetEndListener(
        [planner = planner_.get()](const MatchOutcome& outcome) { planner->Ended(outcome); });
    activity_ = std::make_unique<ClientActivity>(clock);
    players_ = std::make_unique<PlayerSite>(
        options_, cards_, *match_, *registration_, *members_, *settings_, clock, *standings_, *activity_);
    admin_ = std::make_unique<AdminSite>(
        *match_, *members_, *settings_, clock, *store_, *planner_, *activity_, *registration_, *archive_);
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

namespace {

// The glance the connection keeps of the match, made at its first request.
Match::Glance* GlanceOf(const PlayerRequest& request)
{
    if (!request.memo)
        return nullptr;
    if (auto* glance = std::any_cast<Match::Glance>(&request.memo->kept))
        return glance;
    return &request.memo->kept.emplace<Match::Glance>();
}

} // namespace

Caller GroupServer::CallerOf(const PlayerRequest& request) const
{
    // Behind a local reverse proxy every peer is the proxy: the player is
    // the address the proxy appended last, and its connection the port the
    // proxy names with it (without one, the players of one address share
    // one connection's name).
    if (options_.forwardedFor && !request.forwardedFor.empty() && IsLoopback(std::string(request.peer))) {
        const size_t comma = request.forwardedFor.rfind(',');
        const std::string last = Trimmed(std::string(
            comma == std::string_view::npos ? request.forwardedFor : request.forwardedFor.substr(comma + 1)));
        if (!last.empty() && last.size() < 64) {
            const std::string port = Trimmed(std::string(request.forwardedPort));
            // A glance names the connection it was taken on: one kept-alive
            // connection from the proxy carries several players in turn.
            return Caller { last, ConnectionName(last, IsPortText(port) ? port : std::string()),
                GlanceOf(request) };
        }
    }
    // A direct connection's name is made once.
    const std::string peer(request.peer);
    if (!request.memo)
        return Caller { peer, ConnectionName(peer, std::to_string(request.peerPort)) };
    if (request.memo->name.empty())
        request.memo->name = ConnectionName(peer, std::to_string(request.peerPort));
    return Caller { peer, request.memo->name, GlanceOf(request) };
}

bool GroupServer::Start(std::string& error)
{
    if (started_)
        return true;
    if (!BindPlayersPort(error) || !BindAdminPort(error) || !ServePorts(error)) {
        Stop();
        return false;
    }
    BeginMatches();
    started_ = true;
    return true;
}

bool GroupServer::BindPlayersPort(std::string& error)
{
    playersHttp_ = std::make_unique<PlayersHttp>(
        [this](const PlayerRequest& request) {
            const size_t question = request.target.find('?');
            const std::string_view path = request.target.substr(0, question);
            const std::string_view query = question == std::string_view::npos
                ? std::string_view()
                : request.target.substr(question + 1);
            return players_->Handle(request.method, path, query, CallerOf(request), request.memo);
        },
        options_.threads,
        ConnectionLimits { options_.maxConnections, options_.maxPerAddress, options_.forwardedFor }, *log_);
    if (!playersHttp_->Bind(options_.listen, options_.port, error))
        return false;
    playersPort_ = playersHttp_->Port();
    return true;
}

bool GroupServer::BindAdminPort(std::string& error)
{
    adminHttp_ = std::make_unique<AdminHttp>();
    // The admin port is this server's alone: no SO_REUSEPORT (which
    // cpp-httplib sets by default and which would let a second server bind
    // the same port and take half the commands).
    adminHttp_->set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    adminHttp_->new_task_queue = [] { return new httplib::ThreadPool(kAdminThreads); };
    adminHttp_->set_payload_max_length(GroupSettings::kMaxPicture + 1024);
    // Every request passes the console's gate first (ConsoleGuard): its
    // Host and Origin, the secret, the method. The console's own files are
    // answered here; a refused request's body is never read.
    adminHttp_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        AdminHttp::HeaderRead();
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
        if (const AdminPath* row = FindAdminPath(req.path, req.method);
            row && row->kind == AdminPath::Kind::ConsoleFile) {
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
        Answer(res, admin_->Handle(AdminRequest { req.method, req.path, req.params, req.body }));
    };
    adminHttp_->Get("/.*", command);
    adminHttp_->Post("/.*", command);

    errno = 0;
    if (options_.adminPort == 0) {
        adminPort_ = adminHttp_->bind_to_any_port("127.0.0.1");
    } else if (adminHttp_->bind_to_port("127.0.0.1", options_.adminPort)) {
        adminPort_ = options_.adminPort;
    }
    guard_->SetPort(adminPort_);
    if (adminPort_ > 0)
        return true;
    const int reason = errno;
    error = "cannot listen on 127.0.0.1:" + std::to_string(options_.adminPort) + " (admin port)";
    if (reason == EADDRINUSE)
        error += ": in use, perhaps by another tsukikage-server; give another --admin-port";
    else if (reason != 0)
        error += std::string(": ") + std::strerror(reason);
    return false;
}

bool GroupServer::ServePorts(std::string& error)
{
    playersHttp_->Run();
    auto listening = std::make_shared<std::promise<void>>();
    auto ended = listening->get_future();
    adminThread_ = std::thread([this, listening] {
        adminHttp_->listen_after_bind();
        listening->set_value();
    });
    // The listener runs until Stop; one that ends at once failed.
    const auto until = std::chrono::steady_clock::now() + kAdminStartLimit;
    while (!adminHttp_->is_running()) {
        if (ended.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready
            || std::chrono::steady_clock::now() >= until) {
            error
                = "the admin port 127.0.0.1:" + std::to_string(adminPort_) + " is bound but does not listen";
            return false;
        }
    }
    return true;
}

void GroupServer::BeginMatches()
{
    match_->StartDriver();
    // Matches the journal kept from before go into the history now, and
    // again later while that fails.
    if (archive_->StorePending() > 0)
        standings_->Render();
    if (Clock().Real())
        archive_->StartRetries();
    // A delay is a one-off match (the schedule goes on after it); times of
    // day are the schedule's, stored with the settings.
    if (options_.start && options_.start->relative)
        planner_->Begin(StartTimeOf(*options_.start, Clock().WallNow()));
    else
        planner_->Begin(std::nullopt);
}

void GroupServer::Stop()
{
    if (match_) {
        // A match open or being read is stopped first, so that it is kept
        // and stored (as stopped) while the store is open: a restart or an
        // upgrade keeps it. Match::Stop delivers it on this thread, after
        // any delivery the driver is making, holding none of the match's
        // locks meanwhile.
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
    // Nothing hands the store a job from here on: the retries end, and the
    // jobs still queued (a registration's) are done before the parts they
    // answer to go away.
    if (archive_)
        archive_->StopRetries();
    if (database_)
        database_->Close();
    started_ = false;
}

std::string GroupServer::ServerRoot() const
{
    const std::string host
        = options_.listen.find(':') != std::string::npos ? "[" + options_.listen + "]" : options_.listen;
    return "http://" + host + ":" + std::to_string(playersPort_) + options_.root;
}

} // namespace tsukikage::server
