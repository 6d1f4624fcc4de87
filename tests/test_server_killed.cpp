// The group server program killed, or stopped, in the middle of a match:
// the matches it finished before are kept in its member file, which stays
// whole, and a graceful stop keeps the match being read as stopped.
//
// Real time: the program runs as a process of its own, on the machine's
// clock, and plays a whole match of 44 cards before the one it is killed
// in (some 40 s a row). Label "realtime": the plain leg leaves it out and
// CI runs it in the leg of the real-time tests.

#include "server/base/Schedule.h"
#include "support/GroupServerFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <ctime>
#include <thread>

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;

class TestServerKilled : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void killedMidMatchKeepsHistory_data();
    void killedMidMatchKeepsHistory();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString database() const { return dir_->filePath(QStringLiteral("members.sqlite")); }
};

void TestServerKilled::initTestCase()
{
    qputenv("TZ", "JST-9");
    tzset();
}

void TestServerKilled::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestServerKilled::killedMidMatchKeepsHistory_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("killed") << int(SIGKILL);
    // A graceful stop (a service restart, an upgrade) keeps the second
    // match too, as stopped.
    QTest::newRow("terminated") << int(SIGTERM);
}

void TestServerKilled::killedMidMatchKeepsHistory()
{
    // The real program: a one-off match a second after the start, quick
    // cards and a quick opponent. The first match ends and is stored; the
    // organiser then starts a second one, which is killed while it reads.
    // The program keeps the machine's time: its matches take what their
    // cards take, and the test waits for what it sees, not for a time.
    QFETCH(int, signal);
    const QString out = dir_->filePath(QStringLiteral("server.out"));
    // What the program wrote to its standard error: in a sanitizer build, a
    // report, which also ends it.
    const auto errors = [this] {
        QFile file(dir_->filePath(QStringLiteral("server.err")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QProcess program;
    program.setStandardOutputFile(out);
    program.setStandardErrorFile(dir_->filePath(QStringLiteral("server.err")));
    const QString binary = QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-server");
    program.start(binary,
        { "--port", "0", "--admin-port", "0", "--root", "/karuta/", "--database", database(), "--start", "+1",
            "--pace", "100ms", "--gap", "700ms", "--lead", "100ms", "--lead-in", "50ms", "--near-go", "20ms",
            "--open-before", "1s", "--opponent", "ツバメ:5" });
    QVERIFY(program.waitForStarted(10000));
    // What the program prints once it serves: its ports and the first start.
    int port = 0;
    int adminPort = 0;
    QString firstStart;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    const auto players = [&](const std::string& path) {
        return HttpGet("http://127.0.0.1:" + std::to_string(port) + "/karuta/" + path).body;
    };
    const QRegularExpression printed(
        QStringLiteral(
            R"(server root http://127\.0\.0\.1:(\d+)/.*admin port 127\.0\.0\.1:(\d+)\n.*next match \S+ (\S+)\n)"),
        QRegularExpression::DotMatchesEverythingOption);
    while (port == 0 && std::chrono::steady_clock::now() < deadline && program.state() == QProcess::Running) {
        QFile file(out);
        if (file.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch match = printed.match(QString::fromUtf8(file.readAll()));
            if (match.hasMatch()) {
                port = match.captured(1).toInt();
                adminPort = match.captured(2).toInt();
                firstStart = match.captured(3);
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    QVERIFY(port > 0);
    QVERIFY(adminPort > 0);
    // The first match is stored as it ends.
    int stored = 0;
    while (
        stored != 1 && std::chrono::steady_clock::now() < deadline && program.state() == QProcess::Running) {
        stored = QueryOne(database(), "SELECT COUNT(*) FROM matches").toInt();
        std::this_thread::sleep_for(10ms);
    }
    QVERIFY2(stored == 1, errors().constData());
    // The second, a second after the organiser's start: its start is the
    // second after the command, to the second.
    QProcess admin;
    const auto commanded = std::chrono::system_clock::now();
    admin.start(binary,
        { "admin", "--admin-port", QString::number(adminPort), "--secret-file",
            database() + QStringLiteral(".console-secret"), "start", "1" });
    QVERIFY(admin.waitForFinished(10000));
    const auto answered = std::chrono::system_clock::now();
    QCOMPARE(admin.exitCode(), 0);
    QVERIFY2(admin.readAllStandardOutput().startsWith("scheduled"), admin.readAllStandardError().constData());
    QStringList secondStarts;
    for (auto at = commanded + 1s; at <= answered + 1s; at += 1s)
        secondStarts << QString::fromStdString(server::LocalTimeOfDay(at));
    secondStarts << QString::fromStdString(server::LocalTimeOfDay(answered + 1s));
    while (std::chrono::steady_clock::now() < deadline) {
        const int counter = QString::fromStdString(players("nbr.txt")).toInt();
        if (players("start.dat") == "Onn" && counter >= 2 && counter <= 40)
            break;
        std::this_thread::sleep_for(10ms);
    }
    QVERIFY(players("start.dat") == "Onn");
    ::kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY(program.waitForFinished(10000));
    QVERIFY2(!errors().contains("Sanitizer"), errors().constData());
    QCOMPARE(program.exitStatus(), signal == SIGKILL ? QProcess::CrashExit : QProcess::NormalExit);
    if (signal == SIGTERM)
        QCOMPARE(program.exitCode(), 0);

    QCOMPARE(QueryOne(database(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    RunningServer again(QuickServerOptions(database()));
    QVERIFY2(again.ok(), again.error().c_str());
    const QJsonArray matches
        = again.AdminJson("/history")[QStringLiteral("matches")].toArray(); // newest first
    QCOMPARE(matches.size(), signal == SIGKILL ? 1 : 2);
    if (signal == SIGTERM) {
        const QJsonObject stopped = matches[0].toObject();
        QVERIFY2(secondStarts.contains(stopped[QStringLiteral("start")].toString()),
            qPrintable(stopped[QStringLiteral("start")].toString() + QStringLiteral(" not in ")
                + secondStarts.join(QLatin1Char(' '))));
        QCOMPARE(stopped[QStringLiteral("outcome")].toString(), QStringLiteral("stopped"));
    }
    const QJsonObject match = matches[matches.size() - 1].toObject();
    QCOMPARE(match[QStringLiteral("start")].toString(), firstStart);
    QCOMPARE(match[QStringLiteral("outcome")].toString(), QStringLiteral("finished"));
    const QJsonObject whole
        = again.AdminJson("/history/match?id=" + std::to_string(match[QStringLiteral("id")].toInt()));
    QCOMPARE(whole[QStringLiteral("cards")].toArray().size(), 44);
    if (signal == SIGKILL)
        QCOMPARE(QueryOne(database(), "SELECT COUNT(*) FROM match_cards"), QStringLiteral("44"));
    QCOMPARE(QueryOne(database(), "PRAGMA integrity_check"), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestServerKilled)
#include "test_server_killed.moc"
