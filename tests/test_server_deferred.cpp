// The players' HTTP engine with answers a handler gives after it has
// returned (Reply::Later): the engine built directly, on one event loop,
// with a handler that keeps its completions for the test to complete from
// threads of its own. Real connections on 127.0.0.1, bytes as written.

#include "support/ServerProcess.h"

#include "server/base/Log.h"
#include "server/base/Reply.h"
#include "server/http/PlayersHttp.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;
using server::LaterReply;
using server::Reply;

namespace {

// An answer as read from the connection.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

// The field's value in an answer's head (name compared without case).
std::string FieldOf(const std::string& head, const std::string& name)
{
    std::string lower = head;
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    std::string key = "\r\n" + name + ":";
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return std::tolower(ch); });
    const size_t at = lower.find(key);
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size();
    std::string value = head.substr(from, head.find("\r\n", from) - from);
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

// Reads count answers from the connection (bodyless ones: the answers to
// HEAD), or what came within the time given; closed: the server closed it.
std::vector<Answer> ReadAnswers(RawConnection& connection, size_t count, bool bodyless = false,
    std::chrono::seconds limit = 10s, bool* closed = nullptr)
{
    std::vector<Answer> answers;
    std::string bytes;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (answers.size() < count && !ended && std::chrono::steady_clock::now() < until) {
        bytes += connection.ReadUntilClosed(50ms, ended);
        for (;;) {
            const size_t end = bytes.find("\r\n\r\n");
            if (end == std::string::npos || bytes.size() < 12)
                break;
            Answer answer;
            answer.head = bytes.substr(0, end + 2);
            answer.status = std::atoi(bytes.substr(9, 3).c_str());
            const std::string length = FieldOf(answer.head, "content-length");
            const size_t size = bodyless || length.empty() ? 0 : std::stoul(length);
            if (bytes.size() < end + 4 + size)
                break;
            answer.body = bytes.substr(end + 4, size);
            bytes.erase(0, end + 4 + size);
            answers.push_back(std::move(answer));
        }
    }
    if (closed) {
        // Whether the server closes the connection after these answers.
        if (!ended)
            bytes += connection.ReadUntilClosed(2s, ended);
        *closed = ended && bytes.empty();
    }
    return answers;
}

std::string Get(const std::string& target, const std::string& method = "GET")
{
    return method + " " + target + " HTTP/1.1\r\nHost: t\r\n\r\n";
}

// The engine on one loop (every connection shares its thread). Its
// handler answers "/later?NAME" later, keeping the completion under NAME;
// "/early" completes before it returns; "/dropped" keeps no completion;
// anything else is answered at once with "now TARGET".
class Engine {
public:
    explicit Engine(int threads = 1)
        : log_([](const std::string&) {})
        , http_(std::make_unique<server::PlayersHttp>(
              [this](const server::PlayerRequest& request) { return Handle(request); }, threads,
              server::ConnectionLimits {}, log_))
    {
        std::string error;
        if (http_->Bind("127.0.0.1", 0, error)) {
            port_ = http_->Port();
            http_->Run();
        }
    }

    int Port() const { return port_; }

    // The completion the handler kept under name, once it has (within a
    // few seconds).
    std::shared_ptr<LaterReply> Take(const std::string& name)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return pending_.count(name) > 0; });
        const auto it = pending_.find(name);
        if (it == pending_.end())
            return nullptr;
        auto later = it->second;
        pending_.erase(it);
        return later;
    }

    // The targets the handler was asked for, in order.
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Stops the engine and lets it go.
    void Destroy() { http_.reset(); }

private:
    Reply Handle(const server::PlayerRequest& request)
    {
        const std::string target(request.target);
        std::lock_guard lock(mutex_);
        calls_.push_back(target);
        if (target.rfind("/later?", 0) == 0) {
            auto later = std::make_shared<LaterReply>();
            pending_[target.substr(7)] = later;
            changed_.notify_all();
            return Reply::Later(later);
        }
        if (target == "/early") {
            auto later = std::make_shared<LaterReply>();
            later->Complete(Reply::Text("early"));
            return Reply::Later(later);
        }
        if (target == "/dropped")
            return Reply::Later(std::make_shared<LaterReply>());
        return Reply::Text("now " + target);
    }

    server::Log log_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<LaterReply>> pending_;
    std::vector<std::string> calls_;
    std::unique_ptr<server::PlayersHttp> http_;
    int port_ = 0;
};

// Completes from a thread of its own, after a short while; whether it was
// the first completion.
bool CompleteElsewhere(const std::shared_ptr<LaterReply>& later, Reply reply)
{
    bool first = false;
    std::thread([&] {
        std::this_thread::sleep_for(50ms);
        first = later->Complete(std::move(reply));
    }).join();
    return first;
}

} // namespace

class TestServerDeferred : public QObject {
    Q_OBJECT

private slots:
    void answerComesWhenCompleted_data();
    void answerComesWhenCompleted();
    void completedEarlyOrNever_data();
    void completedEarlyOrNever();
    void pipelinedRequestsWaitTheirTurn();
    void otherConnectionsAreAnsweredMeanwhile();
    void completingAfterTheClientLeft();
    void completingAfterTheEngineStopped();
};

void TestServerDeferred::answerComesWhenCompleted_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("head");
    QTest::addColumn<bool>("keptAlive");

    QTest::newRow("HTTP/1.1") << "GET /later?x HTTP/1.1\r\nHost: t\r\n\r\n" << false << true;
    QTest::newRow("HEAD") << "HEAD /later?x HTTP/1.1\r\nHost: t\r\n\r\n" << true << true;
    QTest::newRow("Connection: close") << "GET /later?x HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"
                                       << false << false;
    QTest::newRow("HTTP/1.0") << "GET /later?x HTTP/1.0\r\n\r\n" << false << false;
    QTest::newRow("HTTP/1.0 keep-alive") << "GET /later?x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
                                         << false << true;
}

// The answer goes out when the completion comes, with the completed body
// (none for HEAD), and the connection goes on as after any answer: the
// next request on it is answered, or it closes when the request said so.
void TestServerDeferred::answerComesWhenCompleted()
{
    QFETCH(QString, request);
    QFETCH(bool, head);
    QFETCH(bool, keptAlive);
    Engine engine;
    QVERIFY(engine.Port() > 0);
    RawConnection connection(engine.Port());
    QVERIFY(connection.Send(request.toStdString()));
    const auto later = engine.Take("x");
    QVERIFY(later);
    std::this_thread::sleep_for(100ms);
    QCOMPARE(connection.Pending(), 0); // nothing before the completion

    Reply reply = Reply::Text("taken 1");
    reply.headers.emplace_back("X-Taken", "yes");
    QVERIFY(CompleteElsewhere(later, reply));
    // A second completion is ignored: it neither answers again nor
    // answers the next request.
    QVERIFY(!later->Complete(Reply::Text("again")));

    bool closed = false;
    const auto answers = ReadAnswers(connection, 1, head, 10s, keptAlive ? nullptr : &closed);
    QCOMPARE(answers.size(), size_t(1));
    QCOMPARE(answers[0].status, 200);
    QCOMPARE(FieldOf(answers[0].head, "content-length"), std::string("7"));
    QCOMPARE(FieldOf(answers[0].head, "x-taken"), std::string("yes"));
    QCOMPARE(answers[0].body, head ? std::string() : std::string("taken 1"));
    if (!keptAlive) {
        QVERIFY(closed);
        return;
    }
    QVERIFY(connection.Send(Get("/next")));
    const auto next = ReadAnswers(connection, 1);
    QCOMPARE(next.size(), size_t(1));
    QCOMPARE(next[0].body, std::string("now /next"));
}

void TestServerDeferred::completedEarlyOrNever_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");

    // Completed before the handler returned: the answer is there already.
    QTest::newRow("early") << "/early" << 200 << "early";
    // Every holder let go without completing: answered 500 at once, not
    // left waiting for the idle limit.
    QTest::newRow("dropped") << "/dropped" << 500 << "Internal Server Error\n";
}

void TestServerDeferred::completedEarlyOrNever()
{
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, body);
    Engine engine;
    RawConnection connection(engine.Port());
    QVERIFY(connection.Send(Get(target.toStdString()) + Get("/after")));
    const auto answers = ReadAnswers(connection, 2);
    QCOMPARE(answers.size(), size_t(2));
    QCOMPARE(answers[0].status, status);
    QCOMPARE(answers[0].body, body.toStdString());
    QCOMPARE(answers[1].body, std::string("now /after"));
}

// Requests sent back to back behind one answered later wait for it: they
// are not even read until it has gone out, and the answers come in the
// order of the requests.
void TestServerDeferred::pipelinedRequestsWaitTheirTurn()
{
    Engine engine;
    RawConnection connection(engine.Port());
    QVERIFY(connection.Send(Get("/later?first") + Get("/between") + Get("/later?second") + Get("/last")));
    const auto first = engine.Take("first");
    QVERIFY(first);
    std::this_thread::sleep_for(200ms);
    QCOMPARE(engine.Calls(), std::vector<std::string> { "/later?first" });
    QCOMPARE(connection.Pending(), 0);

    QVERIFY(CompleteElsewhere(first, Reply::Text("first done")));
    const auto second = engine.Take("second");
    QVERIFY(second);
    QCOMPARE(engine.Calls(), (std::vector<std::string> { "/later?first", "/between", "/later?second" }));
    QVERIFY(CompleteElsewhere(second, Reply::Status(409, "second done")));

    const auto answers = ReadAnswers(connection, 4);
    QCOMPARE(answers.size(), size_t(4));
    QCOMPARE(answers[0].body, std::string("first done"));
    QCOMPARE(answers[1].body, std::string("now /between"));
    QCOMPARE(answers[2].status, 409);
    QCOMPARE(answers[2].body, std::string("second done"));
    QCOMPARE(answers[3].body, std::string("now /last"));
}

// One event loop serves every connection: while some wait for their
// answers the others are answered, and each waiting one gets its own
// answer however the completions are ordered.
void TestServerDeferred::otherConnectionsAreAnsweredMeanwhile()
{
    Engine engine(1);
    constexpr int kWaiting = 8;
    std::vector<RawConnection> waiting;
    std::vector<std::shared_ptr<LaterReply>> completions;
    for (int i = 0; i < kWaiting; ++i) {
        waiting.emplace_back(engine.Port());
        QVERIFY(waiting.back().Send(Get("/later?" + std::to_string(i))));
        completions.push_back(engine.Take(std::to_string(i)));
        QVERIFY(completions.back());
    }

    for (int round = 0; round < 3; ++round) {
        RawConnection other(engine.Port());
        QVERIFY(other.Send(Get("/other")));
        const auto answers = ReadAnswers(other, 1, false, 5s);
        QCOMPARE(answers.size(), size_t(1));
        QCOMPARE(answers[0].body, std::string("now /other"));
    }
    for (const auto& connection : waiting)
        QCOMPARE(connection.Pending(), 0);

    // Completed from several threads at once, the last first.
    std::vector<std::thread> completers;
    for (int i = kWaiting - 1; i >= 0; --i)
        completers.emplace_back(
            [&, i] { completions[i]->Complete(Reply::Text("answer " + std::to_string(i))); });
    for (auto& completer : completers)
        completer.join();
    for (int i = 0; i < kWaiting; ++i) {
        const auto answers = ReadAnswers(waiting[i], 1);
        QCOMPARE(answers.size(), size_t(1));
        QCOMPARE(answers[0].body, "answer " + std::to_string(i));
    }
}

// The client goes before its answer: completing afterwards writes into a
// closed connection and nothing more, and the engine goes on serving.
void TestServerDeferred::completingAfterTheClientLeft()
{
    Engine engine(1);
    std::shared_ptr<LaterReply> later;
    {
        RawConnection connection(engine.Port());
        QVERIFY(connection.Send(Get("/later?gone") + Get("/behind")));
        later = engine.Take("gone");
        QVERIFY(later);
    }
    QVERIFY(CompleteElsewhere(later, Reply::Text("too late")));
    later.reset();

    RawConnection next(engine.Port());
    QVERIFY(next.Send(Get("/later?next")));
    const auto again = engine.Take("next");
    QVERIFY(again);
    QVERIFY(CompleteElsewhere(again, Reply::Text("in time")));
    const auto answers = ReadAnswers(next, 1);
    QCOMPARE(answers.size(), size_t(1));
    QCOMPARE(answers[0].body, std::string("in time"));
}

// Stopping does not wait for answers still to come, and a completion
// given after the engine has gone touches nothing of it.
void TestServerDeferred::completingAfterTheEngineStopped()
{
    auto engine = std::make_unique<Engine>(2);
    std::vector<RawConnection> connections;
    std::vector<std::shared_ptr<LaterReply>> completions;
    for (int i = 0; i < 4; ++i) {
        connections.emplace_back(engine->Port());
        QVERIFY(connections.back().Send(Get("/later?" + std::to_string(i))));
        completions.push_back(engine->Take(std::to_string(i)));
        QVERIFY(completions.back());
    }
    // One completed while the engine still runs, its answer perhaps not
    // yet written when it stops.
    QVERIFY(completions[0]->Complete(Reply::Text("racing the stop")));
    engine->Destroy();
    for (auto& connection : connections) {
        bool closed = false;
        connection.ReadUntilClosed(5s, closed);
        QVERIFY(closed);
    }
    for (size_t i = 1; i < completions.size(); ++i)
        QVERIFY(CompleteElsewhere(completions[i], Reply::Text("after the end")));
    completions.clear(); // the last holders let go: nothing to tell
    engine.reset();
}

QTEST_GUILESS_MAIN(TestServerDeferred)
#include "test_server_deferred.moc"
