#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace tsukikage::test {

// A scripted HTTP server on 127.0.0.1 with an ephemeral port. Each path gets
// an answer (text, a sequence of texts, a callback, a status, a delay or a
// dropped connection); every request is logged in order. Paths are matched
// against the request target as it arrived (a doubled slash stays doubled),
// first whole, then without its query. Unknown paths answer 404 with a page.
class ScriptedServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay { 0 };
        bool drop = false; // close the connection mid-answer
        // Send the status and headers at once, the body only once
        // ReleaseStalls is called (or the server stops): a server that
        // stalls in the middle of an answer.
        bool stall = false;
        std::string contentType = "text/plain";
        std::vector<std::pair<std::string, std::string>> headers; // e.g. {"Location", "/b"}
    };

    struct Request {
        std::string target; // e.g. "//rest.txt" or "/freeOne/fl.jpg?%2020241351"
        std::chrono::steady_clock::time_point time;
        int remotePort = 0; // tells the TCP connections apart
    };

    using Callback = std::function<Answer(const Request&)>;

    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT/": a server root that ends with "/".
    std::string Root() const;
    // Absolute URL of a target such as "/cgi-bin/json".
    std::string Url(const std::string& target) const;

    void SetText(const std::string& target, const std::string& body, int status = 200);
    void SetAnswer(const std::string& target, Answer answer);
    // Answers the texts in turn; the last one repeats.
    void SetSequence(const std::string& target, std::vector<std::string> bodies);
    void SetCallback(const std::string& target, Callback callback);
    void SetDelay(const std::string& target, std::chrono::milliseconds delay, const std::string& body);
    void SetDropped(const std::string& target);
    // The answer's headers at once, then nothing until ReleaseStalls.
    void SetStalled(const std::string& target, const std::string& body);
    // Every stalled answer, now and later, sends its body.
    void ReleaseStalls();
    // Answers stalled right now (their headers sent, their body not).
    int StalledNow() const;
    void Remove(const std::string& target);
    // While on, every request gets a dropped connection: a server that has
    // stopped answering (the requests are still logged).
    void SetUnresponsive(bool on);

    std::vector<Request> Requests() const;
    std::vector<std::string> Targets() const;
    int CountOf(const std::string& target) const;
    // Number of distinct TCP connections seen since the last ClearLog.
    size_t ConnectionCount() const;
    void ClearLog();

    // Closes the port: later requests fail to connect.
    void Stop();

private:
    Answer AnswerFor(const Request& request);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stallReleased_;
    bool stallsReleased_ = false;
    int stalledNow_ = 0;
    std::map<std::string, Callback> routes_;
    bool unresponsive_ = false;
    std::vector<Request> log_;
};

} // namespace tsukikage::test
