#include "GroupServer.h"

#include <httplib.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#ifndef TSUKIKAGE_SERVER_SOURCE_CONTENT
#define TSUKIKAGE_SERVER_SOURCE_CONTENT ""
#endif

namespace tsukikage::server {

namespace {

const char* const kWelcome = "ツキカゲの練習サーバーへようこそ。\n"
                             "「お知らせを閉じる」を押すと、開始予定時刻に試合が始まります。\n"
                             "読まれた札を、誰よりも早く取ってください。";

// Keep-alive connections hold a request thread each: keep them long
// enough for a client's polls, short enough to free a thread it left.
constexpr time_t kKeepAliveSeconds = 20;
constexpr size_t kPlayersPayloadMax = 1024;

void Answer(httplib::Response& res, Reply reply)
{
    res.status = reply.status;
    // Every answer may change from one poll to the next.
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(reply.body), reply.contentType.c_str());
}

} // namespace

bool IsLoopback(const std::string& address)
{
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

std::string GroupServer::DefaultContentDir()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto beside = exe.parent_path().parent_path() / "server" / "content";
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
    if (server->options_.contentDir.empty())
        server->options_.contentDir = DefaultContentDir();
    auto cards = LoadCards(server->options_.contentDir + "/cards.txt", error);
    if (!cards)
        return nullptr;
    server->cards_ = std::move(*cards);
    server->members_ = MemberStore::Open(options.database, error);
    if (!server->members_)
        return nullptr;
    MatchTiming timing;
    timing.pace = options.pace;
    timing.gap = options.gap;
    timing.openBefore = options.openBefore;
    timing.nearGo = options.nearGo;
    timing.leadIn = options.leadIn;
    timing.restartPulse = options.restartPulse;
    server->registration_ = std::make_unique<Registration>(*server->members_);
    server->match_ = std::make_unique<Match>(timing, options.opponents);
    server->settings_ = std::make_unique<GroupSettings>(options.notice.empty() ? kWelcome : options.notice);
    server->players_ = std::make_unique<PlayerSite>(server->options_, server->cards_, *server->match_,
        *server->registration_, *server->members_, *server->settings_);
    server->admin_ = std::make_unique<AdminSite>(*server->match_, *server->members_, *server->settings_);
    return server;
}

std::string GroupServer::ClientOf(const std::string& peer, const std::string& forwarded) const
{
    // Behind a local reverse proxy every peer is the proxy: the player is
    // the address the proxy appended last.
    if (options_.forwardedFor && IsLoopback(peer) && !forwarded.empty()) {
        const size_t comma = forwarded.rfind(',');
        std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
        const size_t begin = last.find_first_not_of(' ');
        const size_t end = last.find_last_not_of(' ');
        if (begin != std::string::npos && end - begin < 64)
            return last.substr(begin, end - begin + 1);
    }
    return peer;
}

bool GroupServer::Start(std::string& error)
{
    if (started_)
        return true;
    playersHttp_ = std::make_unique<httplib::Server>();
    adminHttp_ = std::make_unique<httplib::Server>();

    const size_t workers = static_cast<size_t>(options_.workers);
    playersHttp_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // Without TCP_NODELAY a kept-alive poll waits for the delayed ACK.
    playersHttp_->set_tcp_nodelay(true);
    playersHttp_->set_keep_alive_max_count(1000000);
    playersHttp_->set_keep_alive_timeout(kKeepAliveSeconds);
    playersHttp_->set_read_timeout(10);
    playersHttp_->set_write_timeout(10);
    playersHttp_->set_payload_max_length(kPlayersPayloadMax);
    playersHttp_->set_socket_options([this](int socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listeningSocket_ = socket;
    });
    playersHttp_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::string query = req.target.find('?') == std::string::npos
            ? std::string()
            : req.target.substr(req.target.find('?') + 1);
        const std::string client = ClientOf(req.remote_addr, req.get_header_value("X-Forwarded-For"));
        Answer(res, players_->Handle(req.method, req.path, query, client));
        return httplib::Server::HandlerResponse::Handled;
    });

    adminHttp_->new_task_queue = [] { return new httplib::ThreadPool(4); };
    adminHttp_->set_tcp_nodelay(true);
    adminHttp_->set_payload_max_length(GroupSettings::kMaxPicture + 1024);
    adminHttp_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (IsLoopback(req.remote_addr))
            return httplib::Server::HandlerResponse::Unhandled;
        Answer(res, Reply::Status(403, "admin commands only from this machine\n"));
        return httplib::Server::HandlerResponse::Handled;
    });
    // Handlers, not the pre-routing hook: a command's body (the notice, a
    // picture) is read only for a matched handler.
    const auto command = [this](const httplib::Request& req, httplib::Response& res) {
        Answer(res, admin_->Handle(req.path, req.params, req.body));
    };
    adminHttp_->Get("/.*", command);
    adminHttp_->Post("/.*", command);

    if (options_.port == 0) {
        playersPort_ = playersHttp_->bind_to_any_port(options_.listen);
    } else if (playersHttp_->bind_to_port(options_.listen, options_.port)) {
        playersPort_ = options_.port;
    }
    if (playersPort_ <= 0) {
        error = "cannot listen on " + options_.listen + ":" + std::to_string(options_.port);
        return false;
    }
    // The library listens with a short queue: lengthen it, so hundreds of
    // players connecting at once are queued, not dropped.
    if (listeningSocket_ >= 0)
        ::listen(listeningSocket_, SOMAXCONN);

    if (options_.adminPort == 0) {
        adminPort_ = adminHttp_->bind_to_any_port("127.0.0.1");
    } else if (adminHttp_->bind_to_port("127.0.0.1", options_.adminPort)) {
        adminPort_ = options_.adminPort;
    }
    if (adminPort_ <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(options_.adminPort) + " (admin port)";
        playersHttp_->stop();
        return false;
    }

    playersThread_ = std::thread([this] { playersHttp_->listen_after_bind(); });
    adminThread_ = std::thread([this] { adminHttp_->listen_after_bind(); });
    while (!playersHttp_->is_running() || !adminHttp_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    match_->StartDriver();
    if (options_.start)
        match_->ScheduleAt(StartTimeOf(*options_.start));
    started_ = true;
    return true;
}

void GroupServer::Stop()
{
    if (match_)
        match_->StopDriver();
    for (auto* http : { playersHttp_.get(), adminHttp_.get() }) {
        if (http)
            http->stop();
    }
    if (playersThread_.joinable())
        playersThread_.join();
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
