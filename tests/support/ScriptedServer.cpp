/*
 * Runs an httplib server on a loopback port in its own thread and answers each request from a
 * table of per-target callbacks that tests fill in. The pre-routing handler logs the request, asks
 * AnswerFor for an answer, and turns that answer into a plain body, a delayed one, a dropped
 * connection or a stalled body. One mutex guards the routes, the log, the unresponsive switch and
 * the stall counters, and the condition variable wakes stalled bodies. Stop, which the destructor
 * also runs, releases stalls before it stops the server and joins its thread.
 */
#include "support/ScriptedServer.h"

#include <httplib.h>

#include <stdexcept>

namespace tsukikage::test {

ScriptedServer::ScriptedServer()
    : server_(std::make_unique<httplib::Server>())
{
    // Without TCP_NODELAY every keep-alive request waits ~40 ms for the
    // delayed ACK; without a high count the server closes after 5 requests.
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(1000000);
    server_->set_keep_alive_timeout(60);
    // A pre-routing handler that returns Handled answers every request by itself, so httplib never
    // reaches a route of its own.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        Request request { req.target, std::chrono::steady_clock::now(), req.remote_port };
        {
            // The request is logged before an answer is chosen, so unresponsive, dropped and
            // unknown targets still show up in the log.
            std::lock_guard lock(mutex_);
            log_.push_back(request);
        }
        Answer answer = AnswerFor(request);
        // The delay is slept on the worker thread that serves this request, before the status and
        // headers are set.
        if (answer.delay.count() > 0)
            std::this_thread::sleep_for(answer.delay);
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            res.set_header(name, value);
        if (answer.stall) {
            // The headers go out with the first write of the body, which
            // waits for the release.
            const std::string body = answer.body;
            // The provider runs after this handler has returned, so it keeps its own copy of the
            // body.
            res.set_content_provider(body.size(), answer.contentType,
                [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                    std::unique_lock lock(mutex_);
                    ++stalledNow_;
                    // The flag stays true once it is set, so a stall that begins after
                    // ReleaseStalls passes at once. stalledNow_ counts only the providers that are
                    // blocked here.
                    stallReleased_.wait(lock, [this] { return stallsReleased_; });
                    --stalledNow_;
                    lock.unlock();
                    // Sends everything from offset to the end in one write; for example, a 10-byte
                    // body at offset 0 sends all 10 bytes.
                    sink.write(body.data() + offset, body.size() - offset);
                    return true;
                });
        } else if (answer.drop) {
            // Promise a body, then close the connection before sending it.
            res.set_content_provider(
                1000, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
        } else {
            res.set_content(answer.body, answer.contentType);
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    // A port below 1 means the bind failed.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("scripted server: cannot bind 127.0.0.1");
    // listen_after_bind blocks, so it runs on thread_. The loop below waits until the server runs,
    // so that a test can send requests as soon as the constructor returns.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedServer::~ScriptedServer()
{
    Stop();
}

std::string ScriptedServer::Root() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string ScriptedServer::Url(const std::string& target) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void ScriptedServer::SetAnswer(const std::string& target, Answer answer)
{
    // Each request gets a copy of the captured answer.
    SetCallback(target, [answer](const Request&) { return answer; });
}

void ScriptedServer::SetText(const std::string& target, const std::string& body, int status)
{
    Answer answer;
    answer.status = status;
    answer.body = body;
    SetAnswer(target, answer);
}

void ScriptedServer::SetSequence(const std::string& target, std::vector<std::string> bodies)
{
    // The bodies and the next index sit behind a shared_ptr, so every copy of the callback moves
    // through the same sequence.
    auto state = std::make_shared<std::pair<std::vector<std::string>, size_t>>(std::move(bodies), 0);
    // Requests arrive on the server's worker threads: the position in the
    // sequence moves under the server's lock.
    SetCallback(target, [this, state](const Request&) {
        // AnswerFor has already released mutex_ before it calls the callback, so taking the lock
        // here does not deadlock.
        std::lock_guard lock(mutex_);
        Answer answer;
        auto& [list, next] = *state;
        if (!list.empty()) {
            // The index is clamped to the last body: for {"a","b"}, requests get "a", "b", "b" and
            // so on. An empty list gives a default answer: status 200 with an empty body.
            answer.body = list[std::min(next, list.size() - 1)];
            ++next;
        }
        return answer;
    });
}

void ScriptedServer::SetCallback(const std::string& target, Callback callback)
{
    std::lock_guard lock(mutex_);
    // Replaces any earlier answer for the same target.
    routes_[target] = std::move(callback);
}

void ScriptedServer::SetDelay(
    const std::string& target, std::chrono::milliseconds delay, const std::string& body)
{
    Answer answer;
    answer.body = body;
    answer.delay = delay;
    SetAnswer(target, answer);
}

void ScriptedServer::SetDropped(const std::string& target)
{
    Answer answer;
    answer.drop = true;
    SetAnswer(target, answer);
}

void ScriptedServer::SetStalled(const std::string& target, const std::string& body)
{
    Answer answer;
    answer.body = body;
    answer.stall = true;
    SetAnswer(target, answer);
}

void ScriptedServer::ReleaseStalls()
{
    {
        std::lock_guard lock(mutex_);
        // The flag is never reset, so every later stall is released as well.
        stallsReleased_ = true;
    }
    stallReleased_.notify_all();
}

int ScriptedServer::StalledNow() const
{
    std::lock_guard lock(mutex_);
    return stalledNow_;
}

void ScriptedServer::Remove(const std::string& target)
{
    std::lock_guard lock(mutex_);
    // A removed target answers 404 again.
    routes_.erase(target);
}

void ScriptedServer::SetUnresponsive(bool on)
{
    std::lock_guard lock(mutex_);
    unresponsive_ = on;
}

ScriptedServer::Answer ScriptedServer::AnswerFor(const Request& request)
{
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        // Checked before the routes, so while it is on, it overrides every route.
        if (unresponsive_) {
            Answer dropped;
            dropped.drop = true;
            return dropped;
        }
        auto it = routes_.find(request.target);
        // Falls back to the target without its query: "/a?x=1" matches the route "/a" when
        // "/a?x=1" itself has no route. With no '?', find gives npos and substr returns the whole
        // target again.
        if (it == routes_.end())
            it = routes_.find(request.target.substr(0, request.target.find('?')));
        if (it != routes_.end())
            callback = it->second;
    }
    if (callback)
        return callback(request);
    Answer notFound;
    notFound.status = 404;
    notFound.contentType = "text/html";
    notFound.body = "<html><head><title>404 Not Found</title></head>"
                    "<body><h1>Not Found</h1></body></html>";
    return notFound;
}

std::vector<ScriptedServer::Request> ScriptedServer::Requests() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::string> ScriptedServer::Targets() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> targets;
    for (const auto& request : log_)
        targets.push_back(request.target);
    return targets;
}

int ScriptedServer::CountOf(const std::string& target) const
{
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& request : log_)
        count += request.target == target ? 1 : 0;
    return count;
}

size_t ScriptedServer::ConnectionCount() const
{
    std::lock_guard lock(mutex_);
    // Each distinct client port counts once, so several keep-alive requests on one connection
    // count as a single connection.
    std::set<int> ports;
    for (const auto& request : log_)
        ports.insert(request.remotePort);
    return ports.size();
}

void ScriptedServer::ClearLog()
{
    std::lock_guard lock(mutex_);
    log_.clear();
}

void ScriptedServer::Stop()
{
    // Stalls are released first so that no worker stays blocked on the condition variable while
    // the server stops and its thread is joined.
    ReleaseStalls();
    // The check lets Stop run twice, once called directly and once from the destructor.
    if (server_ && server_->is_running())
        server_->stop();
    if (thread_.joinable())
        thread_.join();
}

} // namespace tsukikage::test
