// tsukikage-server's players' and admin connections on the machine's own
// clock, where only real time shows the behaviour: 600 players under a
// descriptor limit of 512 (the program in a child process, held there for
// seconds), a hundred answers that are never read, and admin connections
// that send their headers a byte at a time. Label "realtime": CI runs it in
// the leg of the real-time tests.

#include "support/GroupServerFixture.h"
#include "support/ServerProcess.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TSUKIKAGE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TSUKIKAGE_UNDER_ASAN 1
#endif
#endif

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;

class TestServerConnections : public QObject {
    Q_OBJECT

private slots:
    void init();
    void descriptorLimit_data();
    void descriptorLimit();
    void unreadLargeAnswers();
    void tricklingAdminConnectionsDoNotStarveCommands();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString database() const { return dir_->filePath(QStringLiteral("members.sqlite")); }
};

void TestServerConnections::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestServerConnections::descriptorLimit_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("condition"); // what the log says

    // The limit the descriptors leave room for: the server stops accepting
    // before they run out.
    QTest::newRow("connection limit") << QStringList { QStringLiteral("--max-per-address"),
        QStringLiteral("0") } << QStringLiteral("at the limit");
    // A limit set above what the descriptors allow: accept fails, and pauses.
    QTest::newRow("descriptors run out") << QStringList { QStringLiteral("--max-per-address"),
        QStringLiteral("0"), QStringLiteral("--max-connections"), QStringLiteral("5000") }
                                         << QStringLiteral("accepts failed");
}

void TestServerConnections::descriptorLimit()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, condition);
#ifdef TSUKIKAGE_UNDER_ASAN
    // The sanitizer build's UBSan checks the dynamic type of an object it
    // has not seen yet by copying its memory through a pipe; with every
    // descriptor taken it cannot make one, reports the object's table
    // pointer as invalid and ends the server (the first end-of-stream the
    // server reads, as the players close, is such an object). The case runs
    // in the plain build; here only the server's own limit is tried.
    if (condition == QStringLiteral("accepts failed"))
        QSKIP("UBSan cannot check an object's type without a free descriptor");
#endif
    constexpr int kConnections = 600;
    if (!AllowDescriptors(kConnections + 400))
        QSKIP("this process may not open 1000 descriptors");
    const auto started = std::chrono::steady_clock::now();
    ServerProcess server(dir_->path(), arguments, 512);
    QVERIFY2(server.ok(), qPrintable(server.Log()));

    // 600 players connect at once and poll, under a limit of 512.
    std::vector<RawConnection> players;
    for (int i = 0; i < kConnections; ++i) {
        players.emplace_back(server.port(), "127.0.0." + std::to_string(2 + i % 200));
        QVERIFY(players.back().ok());
        QVERIFY(players.back().Send(Poll("moji.txt")));
    }
    auto answered = [&players] {
        return static_cast<int>(std::count_if(players.begin(), players.end(),
            [](const RawConnection& player) { return player.Pending() > 0; }));
    };
    int served = 0;
    for (int i = 0; i < 100 && (served = answered()) < 400; ++i)
        std::this_thread::sleep_for(100ms);
    // Held there for a few seconds: the server neither serves beyond its
    // descriptors nor falls over, and its kept players still poll.
    std::this_thread::sleep_for(3s);
    served = answered();
    QVERIFY2(served >= 400 && served < kConnections, qPrintable(QString::number(served)));
    QVERIFY(server.running());
    const auto kept = std::find_if(
        players.begin(), players.end(), [](const RawConnection& player) { return player.Pending() > 0; });
    QVERIFY(kept->ReadAnswer().find("200 OK") != std::string::npos);
    QVERIFY(kept->Send(Poll("moji.txt")));
    QVERIFY(kept->ReadAnswer().find("200 OK") != std::string::npos);

    // Told, but not once per attempt: a line a second at most.
    const QStringList lines = server.LogLines(QStringLiteral("players' connections"));
    const auto seconds
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
              .count();
    QVERIFY2(!lines.filter(condition).isEmpty(), qPrintable(server.Log()));
    QVERIFY2(lines.size() <= seconds + 2, qPrintable(lines.join(QLatin1Char('\n'))));

    // Once they go, a new player is served.
    players.clear();
    const auto closedAt = std::chrono::steady_clock::now();
    const HttpAnswer newcomer = HttpGet(server.Url("moji.txt"), "127.0.1.1");
    const auto waited
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closedAt);
    QCOMPARE(newcomer.status, 200L);
    qInfo(
        "%d of %d connections served at the limit, %lld lines logged; a new player served %lld ms after they "
        "closed",
        served, kConnections, static_cast<long long>(lines.size()), static_cast<long long>(waited.count()));
    QVERIFY2(server.Finish(), qPrintable(server.Log()));
}

void TestServerConnections::unreadLargeAnswers()
{
#ifdef TSUKIKAGE_UNDER_ASAN
    QSKIP("resident memory under AddressSanitizer (shadow memory, quarantine) says nothing of the server's "
          "own");
#endif
    constexpr int kClients = 100;
    if (!AllowDescriptors(kClients + 200))
        QSKIP("this process may not open enough descriptors");
    const QString assets = dir_->filePath(QStringLiteral("assets"));
    QVERIFY(QDir().mkpath(assets + QStringLiteral("/freeOne")));
    {
        std::string recording(4 * 1024 * 1024, '\0');
        std::mt19937 random(7);
        for (char& byte : recording)
            byte = static_cast<char>(random());
        std::ofstream out((assets + QStringLiteral("/freeOne/rcod.mp3")).toStdString(), std::ios::binary);
        out << recording;
    }
    ServerProcess server(dir_->path(), { QStringLiteral("--assets"), assets });
    QVERIFY2(server.ok(), qPrintable(server.Log()));
    QCOMPARE(HttpGet(server.Url("freeOne/rcod.mp3")).body.size(), size_t(4 * 1024 * 1024));
    const long before = server.RssKiB();

    // A hundred requests for the recording from clients that never read.
    std::vector<RawConnection> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back(server.port(), "127.0.0." + std::to_string(2 + i % 50));
        QVERIFY(clients.back().Send(Poll("freeOne/rcod.mp3")));
    }
    for (int i = 0; i < 200; ++i) {
        if (std::all_of(
                clients.begin(), clients.end(), [](const RawConnection& c) { return c.Pending() > 0; }))
            break;
        std::this_thread::sleep_for(50ms);
    }
    QVERIFY(
        std::all_of(clients.begin(), clients.end(), [](const RawConnection& c) { return c.Pending() > 0; }));
    std::this_thread::sleep_for(500ms);
    const long after = server.RssKiB();
    qInfo("resident memory %ld KiB before, %ld KiB with %d unread 4 MiB answers (+%ld KiB)", before, after,
        kClients, after - before);
    // Each answer holding its own copy would add 400 MiB.
    QVERIFY2(after - before < 50 * 1024, qPrintable(QString::number(after - before)));
    clients.clear();
    QVERIFY2(server.Finish(), qPrintable(server.Log()));
}

// Eight local programs send a request's header a byte every 0.8 s, as many
// as the admin port has threads, and connect again whenever closed: each is
// closed once its header has taken the limit, and the organiser's command
// is carried out meanwhile (before, it waited for as long as they went on;
// the client gives up after 30 s).
void TestServerConnections::tricklingAdminConnectionsDoNotStarveCommands()
{
    RunningServer server(QuickServerOptions(database()));
    QVERIFY(server.ok());
    const int port = server.get().AdminPort();
    const std::string header = "GET /state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nX-Console-Secret: " + server.get().ConsoleSecret() + "\r\n\r\n";
    std::atomic<bool> stop { false };
    std::atomic<int> closed { 0 };
    std::vector<std::thread> tricklers;
    for (int i = 0; i < 8; ++i)
        tricklers.emplace_back([&] {
            while (!stop) {
                RawConnection connection(port);
                bool ended = false;
                for (size_t sent = 0; !ended; ++sent) {
                    if (!connection.Send(header.substr(sent % header.size(), 1))) {
                        ended = true;
                        break;
                    }
                    for (int wait = 0; wait < 8 && !stop; ++wait)
                        std::this_thread::sleep_for(100ms);
                    connection.ReadUntilClosed(50ms, ended);
                    if (stop)
                        break;
                }
                if (ended)
                    ++closed;
            }
        });
    std::this_thread::sleep_for(500ms);
    QProcess admin;
    admin.start(QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-server"),
        { QStringLiteral("admin"), QStringLiteral("--admin-port"), QString::number(port),
            QStringLiteral("--secret-file"), database() + QStringLiteral(".console-secret"),
            QStringLiteral("rest"), QStringLiteral("on") });
    const bool finished = admin.waitForFinished(60000);
    // The command may be done before any header has taken the limit: the
    // tricklers go on until the limit has closed one of them.
    for (int wait = 0; wait < 300 && closed == 0; ++wait)
        std::this_thread::sleep_for(100ms);
    stop = true;
    for (auto& trickler : tricklers)
        trickler.join();
    QVERIFY(finished);
    QVERIFY2(admin.exitCode() == 0, admin.readAllStandardError().constData());
    QCOMPARE(admin.readAllStandardOutput(), QByteArray("at rest\n"));
    QCOMPARE(server.Text("/rest.txt"), std::string("1"));
    QVERIFY(closed > 0);
}

QTEST_GUILESS_MAIN(TestServerConnections)
#include "test_server_connections.moc"
