// tsukikage-server against careless and hostile players: request framing,
// connections per address, the busy mark and the registration quota on a
// clock the test steps, storage that fails, the admin port with idle
// connections on it, and member numbers the server cannot vouch for. What
// needs the machine's clock (descriptors running out, answers never read,
// headers that trickle) is in test_server_connections.

#include "support/GroupServerFixture.h"
#include "support/ServerProcess.h"
#include "support/SmallDisk.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;

namespace {

int Members(const RunningServer& server)
{
    return server.State()[QStringLiteral("members")].toInt();
}

// The nickname's positions and the check, as a client sends them.
void SendNicknameAndCheck(const RunningServer& server, const QString& nickname, const std::string& source)
{
    const std::string code = EncodeServerText(nickname).toStdString();
    for (size_t p = 0; p < code.size(); ++p)
        server.Text("nicka/nick" + std::to_string(p + 1) + "/nick" + SymbolCode(code[p]) + ".php", source);
    server.Text("nicka/checkirai.php", source);
    server.SettleStore();
}

} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT

private slots:
    void init();
    void framing_data();
    void framing();
    void connectionsPerAddress();
    void busyMarkIsBounded();
    void busyMarkTakenInTurn_data();
    void busyMarkTakenInTurn();
    void registrationQuota();
    void fullDisk();
    void unwritableDatabaseRefusesToStart();
    void adminPortIsItsOwn();
    void idleAdminConnectionsDoNotStarveCommands();
    void creditNotes();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString database() const { return dir_->filePath(QStringLiteral("members.sqlite")); }
};

void TestServerLimits::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestServerLimits::framing_data()
{
    QTest::addColumn<QByteArray>("request");
    // Each answer "STATUS;BODY;ALLOW", in order; a BODY "-N" is an answer
    // to HEAD: Content-Length N and no body bytes.
    QTest::addColumn<QStringList>("answers");

    // After a refused framing the connection closes: the bytes that follow
    // (here a request taking the busy mark) are never run as a request.
    const QByteArray smuggled = "GET /karuta/nicka/busyin.php HTTP/1.1\r\nHost: t\r\n\r\n";
    const QStringList refused { QStringLiteral("400;Bad Request\n;") };
    auto get = [](const char* fields) {
        return QByteArray("GET /karuta/moji.txt HTTP/1.1\r\n") + fields + "\r\n";
    };
    QTest::newRow("gzip coding") << get("Host: t\r\nTransfer-Encoding: gzip\r\n") + smuggled << refused;
    QTest::newRow("identity coding with a length")
        << get("Host: t\r\nTransfer-Encoding: identity\r\nContent-Length: 49\r\n") + smuggled << refused;
    QTest::newRow("chunked not last")
        << get("Host: t\r\nTransfer-Encoding: chunked, identity\r\n") + smuggled << refused;
    QTest::newRow("two coding fields")
        << get("Host: t\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n"
            + smuggled
        << refused;
    QTest::newRow("chunked and a length")
        << get("Host: t\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n") + "0\r\n\r\n" + smuggled
        << refused;
    QTest::newRow("a coding in HTTP/1.0")
        << QByteArray("GET /karuta/moji.txt HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
            + smuggled
        << refused;
    QTest::newRow("HTTP/1.1 without Host") << get("") + smuggled << refused;
    QTest::newRow("two Host fields") << get("Host: t\r\nHost: u\r\n") + smuggled << refused;

    QTest::newRow("chunked, empty") << get("Host: t\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n")
            + "0\r\n\r\n" << QStringList { QStringLiteral("200;0;") };
    QTest::newRow("HTTP/1.0 without Host")
        << QByteArray("GET /karuta/moji.txt HTTP/1.0\r\n\r\n") << QStringList { QStringLiteral("200;0;") };
    QTest::newRow("HEAD, then GET on the same connection")
        << QByteArray("HEAD /karuta/moji.txt HTTP/1.1\r\nHost: t\r\n\r\n")
            + get("Host: t\r\nConnection: close\r\n")
        << QStringList { QStringLiteral("200;-1;"), QStringLiteral("200;0;") };
    QTest::newRow("HEAD of a script runs nothing")
        << QByteArray("HEAD /karuta/nicka/busyin.php HTTP/1.1\r\nHost: t\r\n\r\n")
            + get("Host: t\r\nConnection: close\r\n")
        << QStringList { QStringLiteral("405;-19;GET"), QStringLiteral("200;0;") };
    QTest::newRow("POST") << QByteArray(
        "POST /karuta/nicka/busyin.php HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                          << QStringList { QStringLiteral("405;Method Not Allowed\n;GET, HEAD") };
}

void TestServerLimits::framing()
{
    QFETCH(QByteArray, request);
    QFETCH(QStringList, answers);
    RunningServer server(QuickServerOptions(database()));
    QVERIFY(server.ok());

    RawConnection connection(server.get().PlayersPort(), "127.0.0.2");
    QVERIFY(connection.Send(request.toStdString()));
    bool closed = false;
    std::string bytes = connection.ReadUntilClosed(10s, closed);
    QVERIFY2(closed, bytes.c_str());

    for (const QString& expected : answers) {
        const QStringList parts = expected.split(QLatin1Char(';'));
        const size_t end = bytes.find("\r\n\r\n");
        QVERIFY2(end != std::string::npos, bytes.c_str());
        const QString head = QString::fromStdString(bytes.substr(0, end));
        bytes.erase(0, end + 4);
        QCOMPARE(head.section(QLatin1Char(' '), 1, 1), parts[0]);
        std::map<QString, QString> fields;
        for (const QString& line : head.split(QStringLiteral("\r\n")).mid(1))
            fields[line.section(QLatin1Char(':'), 0, 0).toLower()]
                = line.section(QLatin1Char(':'), 1).trimmed();
        const int length = fields[QStringLiteral("content-length")].toInt();
        if (parts[1].startsWith(QLatin1Char('-')) && parts[1].size() > 1) {
            // HEAD: the GET's length, no body.
            QCOMPARE(length, parts[1].mid(1).toInt());
        } else {
            QCOMPARE(QString::fromStdString(bytes.substr(0, static_cast<size_t>(length))), parts[1]);
            bytes.erase(0, static_cast<size_t>(length));
        }
        QCOMPARE(fields[QStringLiteral("allow")], parts[2]);
    }
    // Nothing more: no answer to smuggled bytes, no stray body.
    QCOMPARE(QString::fromStdString(bytes), QString());
    QCOMPARE(server.Text("nicka/busyin.dat", "127.0.0.3"), std::string("0"));
}

void TestServerLimits::connectionsPerAddress()
{
    LogCapture log;
    auto options = QuickServerOptions(database());
    options.maxPerAddress = 4;
    options.log = log.Sink();
    RunningServer server(options);
    QVERIFY(server.ok());
    const int port = server.get().PlayersPort();

    std::vector<RawConnection> mine;
    for (int i = 0; i < 4; ++i) {
        mine.emplace_back(port, "127.0.0.2");
        QVERIFY(mine.back().Send(Poll("moji.txt")));
        QVERIFY(mine.back().ReadAnswer().find("200 OK") != std::string::npos);
    }
    // A fifth from the same address is closed unanswered; another address
    // is served.
    RawConnection fifth(port, "127.0.0.2");
    fifth.Send(Poll("moji.txt"));
    bool closed = false;
    QCOMPARE(fifth.ReadUntilClosed(10s, closed), std::string());
    QVERIFY(closed);
    RawConnection other(port, "127.0.0.3");
    QVERIFY(other.Send(Poll("moji.txt")));
    QVERIFY(other.ReadAnswer().find("200 OK") != std::string::npos);
    server.get().FlushLog();
    QVERIFY(!log.Containing("refused (more than 4 from one address)").empty());

    // Once one of the four closes, the address may connect again.
    mine.front().Close();
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        RawConnection again(port, "127.0.0.2");
        again.Send(Poll("moji.txt"));
        served = again.ReadAnswer(2s).find("200 OK") != std::string::npos;
    }
    QVERIFY(served);
    // The kept ones still poll.
    QVERIFY(mine.back().Send(Poll("moji.txt")));
    QVERIFY(mine.back().ReadAnswer().find("200 OK") != std::string::npos);
}

void TestServerLimits::busyMarkIsBounded()
{
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    RunningServer server(QuickServerOptions(database()), &clock);
    QVERIFY(server.ok());
    const std::string holder = "127.0.0.2";
    const std::string other = "127.0.0.3";

    // The holder renews the mark every five seconds.
    server.Text("nicka/busyin.php", holder);
    for (int second = 5; second <= 25; second += 5) {
        server.Advance(5s);
        server.Text("nicka/busyin.php", holder);
        QCOMPARE(server.Text("nicka/busyin.dat", other), std::string("1"));
    }
    // While it holds the mark, another client's steps are refused: its
    // check never ends (the client shows time over) and uses no number.
    SendNicknameAndCheck(server, QStringLiteral("たろう"), other);
    QCOMPARE(server.Text("nicka/checkirai.dat", other), std::string("1"));
    QCOMPARE(Members(server), 0);

    // 35 s after it was first taken the mark is free for the others,
    // however often the holder renewed it.
    server.Advance(5s);
    server.Text("nicka/busyin.php", holder);
    server.Advance(5s);
    server.Text("nicka/busyin.php", holder);
    QCOMPARE(server.Text("nicka/busyin.dat", other), std::string("0"));
    QCOMPARE(RegisterOver(server, QStringLiteral("たろう"), other).memberNumber, std::string("00001"));

    // The holder rests as long as it held it: not before 60 s again.
    server.Advance(20s);
    server.Text("nicka/busyin.php", holder);
    QCOMPARE(server.Text("nicka/busyin.dat", other), std::string("0"));
    server.Advance(5s);
    server.Text("nicka/busyin.php", holder);
    QCOMPARE(server.Text("nicka/busyin.dat", other), std::string("1"));
    // Let go after 10 s and taken again at once: no. The other address
    // asked while it was held, so the free mark is its turn first, for
    // 30 s, used or not; after its 10 s rest the holder waits behind it.
    server.Advance(10s);
    server.Text("nicka/busyinclr.php", holder);
    server.Text("nicka/busyin.php", holder);
    QCOMPARE(server.Text("nicka/busyin.dat", other), std::string("0"));
    server.Advance(10s);
    server.Text("nicka/busyin.php", holder);
    QCOMPARE(server.Text("nicka/busyin.dat", other), std::string("0"));
    server.Advance(20s);
    server.Text("nicka/busyin.php", holder);
    QCOMPARE(server.Text("nicka/busyin.dat", other), std::string("1"));
    // It has held it 40 s this hour: this time for 20 s, its hour's minute.
    server.Advance(20s - 1ms);
    QCOMPARE(server.Text("nicka/busyin.dat", other), std::string("1"));
    server.Advance(1ms);
    QCOMPARE(server.Text("nicka/busyin.dat", other), std::string("0"));
    QCOMPARE(server.Text("nicka/busyin.dat", holder), std::string("1"));
}

void TestServerLimits::busyMarkTakenInTurn_data()
{
    // How often the honest player tries, and its first try.
    QTest::addColumn<int>("everySeconds");
    QTest::addColumn<int>("firstSecond");
    QTest::newRow("tries every 4 s") << 4 << 1;
    QTest::newRow("tries every 10 s") << 10 << 7;
    QTest::newRow("tries every 25 s") << 25 << 13;
}

// Two addresses that cooperate to keep the busy mark: each polls the busy
// check twice a second and takes the mark whenever it reads "0", so one
// takes it the moment the other's time runs out. A third address tries to
// register now and then, as a player pressing "登録" again after "少し待って
// からやり直して下さい" does. It must get in within 2 minutes; and over an
// hour the pair must not hold the mark for more than a few minutes.
void TestServerLimits::busyMarkTakenInTurn()
{
    QFETCH(int, everySeconds);
    QFETCH(int, firstSecond);
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    RunningServer server(QuickServerOptions(database()), &clock);
    QVERIFY(server.ok());
    const std::string pair[] = { "127.0.0.2", "127.0.0.3" };
    const std::string honest = "127.0.0.4";
    const auto step = 500ms;
    int tries = 0;
    int busy = 0;
    int held = 0;
    int samples = 0;
    std::optional<std::chrono::milliseconds> registeredAfter;
    const auto start = clock.Now();
    for (auto elapsed = 0ms; elapsed < 60min; elapsed += step) {
        for (const std::string& address : pair)
            if (server.Text("nicka/busyin.dat", address) == "0")
                server.Text("nicka/busyin.php", address);
        if (!registeredAfter && elapsed >= std::chrono::seconds(firstSecond)
            && (elapsed - std::chrono::seconds(firstSecond)) % std::chrono::seconds(everySeconds) == 0ms) {
            ++tries;
            const RegistrationOutcome outcome = RegisterOver(server, QStringLiteral("まじめ"), honest);
            if (outcome.busy)
                ++busy;
            else if (!outcome.memberNumber.empty())
                registeredAfter = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - start);
        }
        // Who holds the mark, as the organiser sees it.
        ++samples;
        const QString holder
            = server.State()[QStringLiteral("registration")].toObject()[QStringLiteral("holder")].toString();
        held += holder == QString::fromStdString(pair[0]) || holder == QString::fromStdString(pair[1]);
        server.Advance(step);
    }
    qInfo("honest player: %s after %d tries (%d answered busy); the pair held the mark in %d of %d "
          "samples over an hour (%.1f min)",
        registeredAfter ? qPrintable(QStringLiteral("registered %1 s").arg(registeredAfter->count() / 1000.0))
                        : "not registered",
        tries, busy, held, samples, held * 0.5 / 60);
    QVERIFY2(
        registeredAfter && *registeredAfter <= 2min, "the honest player did not get in within 2 minutes");
    QVERIFY2(held * step <= 6min, qPrintable(QStringLiteral("held %1 of %2 samples").arg(held).arg(samples)));
}

void TestServerLimits::registrationQuota()
{
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    LogCapture log;
    auto options = QuickServerOptions(database());
    options.log = log.Sink();
    RunningServer server(options, &clock);
    QVERIFY(server.ok());
    const std::string eager = "127.0.0.2";

    const QString names[] = { QStringLiteral("いち"), QStringLiteral("に"), QStringLiteral("さん"),
        QStringLiteral("し"), QStringLiteral("ご") };
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(RegisterOver(server, names[i], eager).memberNumber, "0000" + std::to_string(i + 1));
        server.Advance(1min);
    }
    // The sixth within the hour is told to wait; a client that goes on
    // anyway is refused without using a number.
    QCOMPARE(server.Text("nicka/busyin.dat", eager), std::string("1"));
    QCOMPARE(server.Text("nicka/busyin.dat", "127.0.0.3"), std::string("0"));
    for (int attempt = 0; attempt < 20; ++attempt) {
        SendNicknameAndCheck(server, QStringLiteral("ろく") + QString::number(attempt), eager);
        QCOMPARE(server.Text("nicka/checkirai.dat", eager), std::string("1"));
    }
    QCOMPARE(Members(server), 5);
    QCOMPARE(RegisterOver(server, QStringLiteral("なな"), "127.0.0.3").memberNumber, std::string("00006"));
    server.get().FlushLog();
    QCOMPARE(log.Containing("registrations from 127.0.0.2 refused").size(), size_t(1));

    // An hour after the first, one more.
    server.Advance(56min);
    QCOMPARE(server.Text("nicka/busyin.dat", eager), std::string("0"));
    QCOMPARE(RegisterOver(server, QStringLiteral("ろく"), eager).memberNumber, std::string("00007"));

    // Checks of taken names use no number but are limited as well.
    const std::string prober = "127.0.0.4";
    int answered = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        SendNicknameAndCheck(server, names[0], prober);
        if (server.Text("nicka/checkirai.dat", prober) == "0") {
            QCOMPARE(server.Text("nicka/mbr.dat", prober), std::string("1"));
            ++answered;
        }
    }
    QCOMPARE(answered, server::Registration::kDefaultPerHour * server::Registration::kChecksPerRegistration);
    QCOMPARE(Members(server), 7);
}

void TestServerLimits::fullDisk()
{
    if (geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    SmallTmpfs disk(dir_->filePath(QStringLiteral("disk")), "size=1m");
    if (!disk.mounted())
        QSKIP("cannot mount a tmpfs here");
    LogCapture log;
    auto options = QuickServerOptions(dir_->filePath(QStringLiteral("disk/members.sqlite")));
    options.log = log.Sink();
    RunningServer server(options);
    QVERIFY2(server.ok(), server.error().c_str());
    QCOMPARE(RegisterOver(server, QStringLiteral("はじめ"), "127.0.0.2").memberNumber, std::string("00001"));

    const std::string filler = dir_->filePath(QStringLiteral("disk/filler")).toStdString();
    FillUp(filler);
    // Nobody is told "taken": each check stays unfinished (time over on the
    // client), and the cause is logged.
    for (int i = 0; i < 20; ++i) {
        const std::string source = "127.0.0." + std::to_string(10 + i);
        server.Text("nicka/busyin.php", source);
        SendNicknameAndCheck(server, QStringLiteral("なまえ") + QString::number(i), source);
        QCOMPARE(server.Text("nicka/checkirai.dat", source), std::string("1"));
        QCOMPARE(server.Text("nicka/mbr.dat", source), std::string("0"));
        server.Text("nicka/busyinclr.php", source);
    }
    server.get().FlushLog();
    const auto lines = log.Containing("cannot register a member");
    QVERIFY(!lines.empty());
    qInfo("%s", lines.front().c_str());
    QVERIFY2(lines.front().find("full") != std::string::npos, lines.front().c_str());
    QCOMPARE(Members(server), 1);

    // With room again, registration works again.
    QVERIFY(std::remove(filler.c_str()) == 0);
    QCOMPARE(RegisterOver(server, QStringLiteral("つぎ"), "127.0.0.40").memberNumber, std::string("00002"));
}

void TestServerLimits::unwritableDatabaseRefusesToStart()
{
    // As root a file's mode does not stop writing: a read-only file system
    // does. Otherwise a file made read-only.
    std::unique_ptr<SmallTmpfs> disk;
    QString file = database();
    if (geteuid() == 0) {
        disk = std::make_unique<SmallTmpfs>(dir_->filePath(QStringLiteral("disk")), "size=1m");
        if (!disk->mounted())
            QSKIP("cannot mount a tmpfs here");
        file = dir_->filePath(QStringLiteral("disk/members.sqlite"));
    }
    {
        RunningServer server(QuickServerOptions(file));
        QVERIFY(server.ok());
        QCOMPARE(RegisterOver(server, QStringLiteral("はじめ")).memberNumber, std::string("00001"));
    }
    if (disk)
        QVERIFY(disk->RemountReadOnly("size=1m"));
    else
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));

    std::string error;
    QVERIFY(!server::GroupServer::Create(QuickServerOptions(file), error));
    QVERIFY2(error.find("the server must be able to write it") != std::string::npos, error.c_str());

    // The program says so and ends.
    QProcess program;
    program.start(QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-server"),
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--database"), file });
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 1);
    const QString said = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("the server must be able to write it")), qPrintable(said));
}

void TestServerLimits::adminPortIsItsOwn()
{
    RunningServer first(QuickServerOptions(database()));
    QVERIFY(first.ok());
    auto options = QuickServerOptions(dir_->filePath(QStringLiteral("second.sqlite")));
    options.adminPort = first.get().AdminPort();
    std::string error;
    auto second = server::GroupServer::Create(options, error);
    QVERIFY2(second, error.c_str());
    QVERIFY(!second->Start(error));
    QVERIFY2(error.find("admin port") != std::string::npos && error.find("in use") != std::string::npos,
        error.c_str());
    second.reset();
    // Every command reaches the one server.
    for (int i = 0; i < 10; ++i) {
        const bool rest = i % 2 == 0;
        QCOMPARE(first.Admin(rest ? "/rest?on=1" : "/rest?on=0").status, 200L);
        QCOMPARE(first.Text("/rest.txt"), std::string(rest ? "1" : "0"));
    }
}

void TestServerLimits::idleAdminConnectionsDoNotStarveCommands()
{
    RunningServer server(QuickServerOptions(database()));
    QVERIFY(server.ok());
    // Forty local connections that say nothing.
    std::vector<RawConnection> idle;
    for (int i = 0; i < 40; ++i) {
        idle.emplace_back(server.get().AdminPort());
        QVERIFY(idle.back().ok());
    }
    // The organiser's command, as the organiser gives it.
    QProcess admin;
    admin.start(QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-server"),
        { QStringLiteral("admin"), QStringLiteral("--admin-port"), QString::number(server.get().AdminPort()),
            QStringLiteral("--secret-file"), database() + QStringLiteral(".console-secret"),
            QStringLiteral("rest"), QStringLiteral("on") });
    QVERIFY(admin.waitForFinished(60000));
    QVERIFY2(admin.exitCode() == 0, admin.readAllStandardError().constData());
    QCOMPARE(admin.readAllStandardOutput(), QByteArray("at rest\n"));
    QCOMPARE(server.Text("/rest.txt"), std::string("1"));
}

void TestServerLimits::creditNotes()
{
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    auto options = QuickServerOptions(database());
    options.timing.openBefore = 2s;
    RunningServer server(options, &clock);
    QVERIFY(server.ok());
    const std::string number = RegisterOver(server, QStringLiteral("はなこ"), "127.0.0.2").memberNumber;
    QCOMPARE(number, std::string("00001"));
    auto sendNumber = [&server](const std::string& digits, const std::string& source) {
        for (int k = 1; k <= 5; ++k)
            server.Text("nicka/mbrnbr" + std::to_string(k) + "set" + digits[k - 1] + ".php", source);
    };
    auto advanceToCard = [&server](int ordinal) {
        for (int step = 0; step < 1200 && server.Text("nbr.txt") != std::to_string(ordinal); ++step)
            server.Advance(100ms);
        return server.Text("nbr.txt") == std::to_string(ordinal);
    };
    QCOMPARE(server.Admin("/start?in=3").status, 200L);

    // Card 1 is hanako's; an address that took nothing sends a number.
    QVERIFY(advanceToCard(1));
    QCOMPARE(server.Text("nbr.txt", "127.0.0.2"), std::string("1"));
    QCOMPARE(server.Text("busy2/count.php", "127.0.0.2"), std::string("1"));
    sendNumber(number, "127.0.0.2");
    QCOMPARE(server.Text("nbr.txt", "127.0.0.2"), std::string("1"));
    sendNumber("00003", "127.0.0.3");
    // Card 2 is taken by that address, which sends hanako's number and
    // then another: the take keeps the first.
    QVERIFY(advanceToCard(2));
    QCOMPARE(server.Text("nbr.txt", "127.0.0.3"), std::string("2"));
    QCOMPARE(server.Text("busy2/count.php", "127.0.0.3"), std::string("1"));
    sendNumber(number, "127.0.0.3");
    sendNumber("00002", "127.0.0.3");

    const QJsonObject state = server.State();
    const QJsonArray takes = state[QStringLiteral("takes")].toArray();
    QCOMPARE(takes.size(), 2);
    QCOMPARE(takes[0].toObject()[QStringLiteral("member")].toString(), QStringLiteral("00001"));
    QCOMPARE(takes[1].toObject()[QStringLiteral("member")].toString(), QStringLiteral("00001"));
    QCOMPARE(takes[1].toObject()[QStringLiteral("client")].toString(), QStringLiteral("127.0.0.3"));
    const QJsonArray notes = state[QStringLiteral("credit")].toArray();
    QCOMPARE(notes.size(), 2);
    const QJsonObject noTake = notes[0].toObject();
    QCOMPARE(noTake[QStringLiteral("reason")].toString(), QStringLiteral("no take"));
    QCOMPARE(noTake[QStringLiteral("member")].toString(), QStringLiteral("00003"));
    QCOMPARE(noTake[QStringLiteral("client")].toString(), QStringLiteral("127.0.0.3"));
    QVERIFY(!noTake.contains(QStringLiteral("ordinal")));
    const QJsonObject second = notes[1].toObject();
    QCOMPARE(second[QStringLiteral("reason")].toString(), QStringLiteral("second address"));
    QCOMPARE(second[QStringLiteral("member")].toString(), QStringLiteral("00001"));
    QCOMPARE(second[QStringLiteral("client")].toString(), QStringLiteral("127.0.0.3"));
    QCOMPARE(second[QStringLiteral("firstClient")].toString(), QStringLiteral("127.0.0.2"));
    QCOMPARE(second[QStringLiteral("ordinal")].toInt(), 2);
}

QTEST_GUILESS_MAIN(TestServerLimits)
#include "test_server_limits.moc"
