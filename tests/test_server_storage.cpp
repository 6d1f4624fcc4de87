// The group server's storage and output when they fail or stall: a match
// whose store fails (the database locked by another process, a full disk)
// is kept and stored once it can be, also across a restart, and a server
// killed the moment the players see the results keeps it too; a damaged
// database refuses to start, saying what to do; a backup taken while a
// match runs restores into a new server with the same history and members;
// a log nobody reads and a store that waits for a lock never hold up the
// players' polls.
//
// The functions named asRoot... mount a small tmpfs and run only as root;
// the program runs them only when named (CTest: test_server_storage_as_root)
// and ends with 77 when every function it ran was skipped.

#include "server/base/Log.h"
#include "support/GroupServerFixture.h"
#include "support/SmallDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;

namespace {

QJsonObject Json(const HttpAnswer& answer)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
}

QJsonObject History(const RunningServer& server)
{
    return Json(server.AdminGet("/state"))[QStringLiteral("history")].toObject();
}

QJsonArray Matches(const RunningServer& server)
{
    return Json(server.AdminGet("/history"))[QStringLiteral("matches")].toArray();
}

void SendMemberNumber(const RunningServer& server, const std::string& number, const std::string& source)
{
    for (int k = 1; k <= 5; ++k)
        server.Text("nicka/mbrnbr" + std::to_string(k) + "set" + number[k - 1] + ".php", source);
}

// Another process holding the database's write lock (an organiser's
// sqlite3 shell, a backup program) until Release.
class LockHolder {
public:
    explicit LockHolder(const QString& database)
    {
        QString python = QStringLiteral("/usr/bin/python3");
        if (!QFile::exists(python))
            python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        process_.start(python,
            { QStringLiteral("-c"),
                QStringLiteral("import sqlite3, sys\n"
                               "db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)\n"
                               "db.execute('BEGIN IMMEDIATE')\n"
                               "print('locked', flush=True)\n"
                               "sys.stdin.read()\n"),
                database });
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!locked_ && std::chrono::steady_clock::now() < until
            && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            locked_ = process_.readAllStandardOutput().contains("locked");
        }
    }
    ~LockHolder() { Release(); }
    bool ok() const { return locked_; }
    // The process ends, and its lock with it.
    void Release()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(30000))
            process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    bool locked_ = false;
};

// The answer of a request to the players' port, or nothing when none came
// within the limit: a poll must never wait for the store or the log. The
// request must hold copies of all it uses (the server's root, not the
// server): one that is too late is left to finish after the test is over.
std::optional<std::string> Within(std::chrono::seconds limit, std::function<std::string()> request)
{
    auto answer = std::async(std::launch::async, std::move(request));
    if (answer.wait_for(limit) != std::future_status::ready) {
        // Left to finish on its own; the test fails.
        std::thread([answer = std::move(answer)]() mutable { answer.wait(); }).detach();
        return std::nullopt;
    }
    return answer.get();
}

} // namespace

class TestServerStorage : public QObject {
    Q_OBJECT

public:
    int skipped = 0; // functions that could not run here

private slots:
    void init();
    void cleanup();
    void lockedDatabase_data();
    void lockedDatabase();
    void asRootFullDisk_data();
    void asRootFullDisk();
    void killedAsTheResultsAreShown();
    void damagedDatabaseRefused_data();
    void damagedDatabaseRefused();
    void backupDuringAMatchRestores();
    void slowStoreHoldsNoPoll_data();
    void slowStoreHoldsNoPoll();
    void stalledLogHoldsNoPoll();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString database() const { return dir_->filePath(QStringLiteral("members.sqlite")); }
    server::ServerOptions Options(const QString& file) const
    {
        auto options = QuickServerOptions(file);
        // A real match's pace; the stepped clock makes it take no time.
        options.timing.pace = 12s;
        options.timing.gap = 3s;
        options.timing.openBefore = 2s;
        options.timing.nearGo = 1s;
        options.timing.leadIn = 3s;
        options.timing.lead = 400ms;
        options.timing.restartPulse = 500ms;
        options.opponents = { { "ツバメ", 5 } };
        return options;
    }
    // A whole match on the stepped clock: the member at source takes the
    // first card and sends its number; the opponent takes most of the rest.
    void PlayMatch(RunningServer& server, const std::string& source, const std::string& member);
};

void TestServerStorage::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestServerStorage::cleanup()
{
    dir_.reset();
}

void TestServerStorage::PlayMatch(RunningServer& server, const std::string& source, const std::string& member)
{
    QCOMPARE(server.Admin("/start?in=0").status, 200L);
    server.Advance(3s + 400ms);
    QCOMPARE(server.Text("nbr.txt", source), std::string("1"));
    server.Advance(300ms);
    QCOMPARE(server.Text("busy2/count.php", source), std::string("1"));
    SendMemberNumber(server, member, source);
    server.Advance(30min);
}

void TestServerStorage::lockedDatabase_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("the lock goes") << false;
    QTest::newRow("the lock goes, then a restart") << true;
}

// Another process holds the database's lock as the match ends: the players
// see the results, the match waits in the journal and is stored once the
// lock goes, by the server that played it or by the next one.
void TestServerStorage::lockedDatabase()
{
    QFETCH(bool, restart);
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    const auto options = Options(database());
    auto server = std::make_unique<RunningServer>(options, &clock);
    QVERIFY2(server->ok(), server->error().c_str());
    QCOMPARE(RegisterOver(*server, QStringLiteral("はなこ"), "127.0.0.2").memberNumber, std::string("00001"));

    LockHolder lock(database());
    QVERIFY(lock.ok());
    PlayMatch(*server, "127.0.0.2", "00001");
    QCOMPARE(server->Text("nbr.txt"), std::string("45"));
    QVERIFY(DecodeServerText(QString::fromStdString(server->Text("report.txt")))
                .contains(QStringLiteral("はなこ")));
    QJsonObject history = History(*server);
    QCOMPARE(history[QStringLiteral("pending")].toInt(), 1);
    QVERIFY2(history[QStringLiteral("lastError")].toString().contains(QStringLiteral("locked")),
        qPrintable(history[QStringLiteral("lastError")].toString()));
    QCOMPARE(
        history[QStringLiteral("matches")].toArray()[0].toObject()[QStringLiteral("stored")].toBool(), false);
    QCOMPARE(Matches(*server).size(), 0);

    if (restart) {
        server.reset();
        lock.Release();
        server = std::make_unique<RunningServer>(options, &clock);
        QVERIFY2(server->ok(), server->error().c_str());
    } else {
        lock.Release();
        QCOMPARE(server->get().archive().StorePending(), 1);
    }
    const QJsonArray matches = Matches(*server);
    QCOMPARE(matches.size(), 1);
    const QJsonObject match = matches[0].toObject();
    QCOMPARE(match[QStringLiteral("outcome")].toString(), QStringLiteral("finished"));
    QVERIFY(QJsonDocument(match[QStringLiteral("players")].toArray()).toJson().contains("00001"));
    const QJsonObject whole
        = Json(server->AdminGet("/history/match?id=" + std::to_string(match[QStringLiteral("id")].toInt())));
    QCOMPARE(whole[QStringLiteral("cards")].toArray().size(), 44);
    history = History(*server);
    QCOMPARE(history[QStringLiteral("pending")].toInt(), 0);
    QCOMPARE(
        history[QStringLiteral("matches")].toArray()[0].toObject()[QStringLiteral("stored")].toBool(), true);
    // Once only, however often it is tried again.
    QCOMPARE(server->get().archive().StorePending(), 0);
    QCOMPARE(Matches(*server).size(), 1);
}

void TestServerStorage::asRootFullDisk_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("space freed") << false;
    QTest::newRow("space freed, then a restart") << true;
}

// The disk fills up before the match ends: the journal's room was made at
// the start, so the match is kept there and stored once there is space.
void TestServerStorage::asRootFullDisk()
{
    QFETCH(bool, restart);
    if (geteuid() != 0) {
        ++skipped;
        QSKIP("mounting a small tmpfs needs root");
    }
    SmallTmpfs disk(dir_->filePath(QStringLiteral("disk")), "size=2m");
    if (!disk.mounted()) {
        ++skipped;
        QSKIP("cannot mount a tmpfs here");
    }
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    const auto options = Options(dir_->filePath(QStringLiteral("disk/members.sqlite")));
    auto server = std::make_unique<RunningServer>(options, &clock);
    QVERIFY2(server->ok(), server->error().c_str());
    QCOMPARE(RegisterOver(*server, QStringLiteral("はなこ"), "127.0.0.2").memberNumber, std::string("00001"));

    const std::string filler = dir_->filePath(QStringLiteral("disk/filler")).toStdString();
    FillUp(filler);
    PlayMatch(*server, "127.0.0.2", "00001");
    QCOMPARE(server->Text("nbr.txt"), std::string("45"));
    const QJsonObject history = History(*server);
    QCOMPARE(history[QStringLiteral("pending")].toInt(), 1);
    QVERIFY2(history[QStringLiteral("lastError")].toString().contains(QStringLiteral("full")),
        qPrintable(history[QStringLiteral("lastError")].toString()));
    QCOMPARE(Matches(*server).size(), 0);

    if (restart) {
        server.reset();
        QVERIFY(std::remove(filler.c_str()) == 0);
        server = std::make_unique<RunningServer>(options, &clock);
        QVERIFY2(server->ok(), server->error().c_str());
    } else {
        QVERIFY(std::remove(filler.c_str()) == 0);
        QCOMPARE(server->get().archive().StorePending(), 1);
    }
    const QJsonArray matches = Matches(*server);
    QCOMPARE(matches.size(), 1);
    QVERIFY(
        QJsonDocument(matches[0].toObject()[QStringLiteral("players")].toArray()).toJson().contains("00001"));
    QCOMPARE(History(*server)[QStringLiteral("pending")].toInt(), 0);
}

// The real program, the database locked by another process from card 40 on:
// killed the moment the counter shows the match over (the results are
// there to fetch), it has kept the match, and the next start stores it.
void TestServerStorage::killedAsTheResultsAreShown()
{
    const QString out = dir_->filePath(QStringLiteral("server.out"));
    QProcess program;
    program.setStandardOutputFile(out);
    program.setStandardErrorFile(dir_->filePath(QStringLiteral("server.err")));
    program.start(QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-server"),
        { "--port", "0", "--admin-port", "0", "--root", "/karuta/", "--database", database(), "--start", "+2",
            "--pace", "100ms", "--gap", "700ms", "--lead", "100ms", "--lead-in", "50ms", "--near-go", "20ms",
            "--open-before", "1s", "--opponent", "ツバメ:5" });
    QVERIFY(program.waitForStarted(10000));
    int port = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (port == 0 && std::chrono::steady_clock::now() < deadline && program.state() == QProcess::Running) {
        QFile file(out);
        if (file.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(file.readAll());
            const auto root = text.indexOf(QStringLiteral("server root http://127.0.0.1:"));
            if (root >= 0)
                port = text.mid(root + 29).section(QLatin1Char('/'), 0, 0).toInt();
        }
        std::this_thread::sleep_for(20ms);
    }
    QVERIFY(port > 0);
    const auto counter = [port] {
        return QString::fromStdString(
            HttpGet("http://127.0.0.1:" + std::to_string(port) + "/karuta/nbr.txt").body)
            .toInt();
    };
    while (counter() < 40 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    LockHolder lock(database());
    QVERIFY(lock.ok());
    QVERIFY(counter() < 45);
    while (counter() != 45 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(10000));
    lock.Release();

    RunningServer again(QuickServerOptions(database()));
    QVERIFY2(again.ok(), again.error().c_str());
    const QJsonArray matches = Matches(again);
    QCOMPARE(matches.size(), 1);
    QCOMPARE(matches[0].toObject()[QStringLiteral("outcome")].toString(), QStringLiteral("finished"));
    const QJsonObject whole = Json(again.AdminGet(
        "/history/match?id=" + std::to_string(matches[0].toObject()[QStringLiteral("id")].toInt())));
    QCOMPARE(whole[QStringLiteral("cards")].toArray().size(), 44);
}

void TestServerStorage::damagedDatabaseRefused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("said");
    // The cards of the match recovered; -1: nothing can be recovered.
    QTest::addColumn<int>("cards");
    QTest::newRow("a table's root page overwritten") << "page"
                                                     << "quick_check" << 0;
    QTest::newRow("a table dropped") << "drop"
                                     << "the table match_cards is missing" << 0;
    QTest::newRow("a column gone") << "column"
                                   << "the column matches.entry is missing" << 44;
    QTest::newRow("not a database at all") << "garbage"
                                           << "is damaged" << -1;
}

// A damaged file is refused at the start, with what to do about it, before
// anything is written to it: never a history with holes and every later
// match lost. What can still be read of it is recovered into a new file the
// server starts on.
void TestServerStorage::damagedDatabaseRefused()
{
    QFETCH(QString, damage);
    QFETCH(QString, said);
    QFETCH(int, cards);
    {
        server::SteppedServerClock clock(std::chrono::system_clock::now());
        RunningServer server(Options(database()), &clock);
        QVERIFY2(server.ok(), server.error().c_str());
        QCOMPARE(
            RegisterOver(server, QStringLiteral("はなこ"), "127.0.0.2").memberNumber, std::string("00001"));
        PlayMatch(server, "127.0.0.2", "00001");
        QCOMPARE(Matches(server).size(), 1);
    }
    const std::string file = database().toStdString();
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const auto one = [db](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        long long value = -1;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    };
    const long long pageSize = one("PRAGMA page_size");
    const long long root = one("SELECT rootpage FROM sqlite_master WHERE name = 'match_cards'");
    if (damage == QLatin1String("drop"))
        QCOMPARE(sqlite3_exec(db, "DROP TABLE match_cards", nullptr, nullptr, nullptr), SQLITE_OK);
    if (damage == QLatin1String("column"))
        QCOMPARE(sqlite3_exec(db, "DROP INDEX matches_entry; ALTER TABLE matches DROP COLUMN entry", nullptr,
                     nullptr, nullptr),
            SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    QVERIFY(pageSize > 0 && root > 1);
    if (damage == QLatin1String("page") || damage == QLatin1String("garbage")) {
        std::FILE* out = std::fopen(file.c_str(), "r+b");
        QVERIFY(out);
        const long long at = damage == QLatin1String("page") ? (root - 1) * pageSize : 0;
        const std::string junk(static_cast<size_t>(pageSize), '\xEE');
        QCOMPARE(std::fseek(out, static_cast<long>(at), SEEK_SET), 0);
        QCOMPARE(std::fwrite(junk.data(), 1, junk.size(), out), junk.size());
        std::fclose(out);
    }
    const QByteArray before = [&] {
        QFile read(database());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }();

    std::string error;
    QVERIFY(!server::GroupServer::Create(Options(database()), error));
    QVERIFY2(
        error.find("is damaged") != std::string::npos && error.find(said.toStdString()) != std::string::npos,
        error.c_str());
    // What to do: the backup, or the recovery.
    QVERIFY2(error.find("backup") != std::string::npos
            && error.find("tsukikage-server recover") != std::string::npos,
        error.c_str());
    // Nothing written to it.
    QFile after(database());
    QVERIFY(after.open(QIODevice::ReadOnly));
    QVERIFY(after.readAll() == before);

    // The program says so and ends.
    QProcess program;
    program.start(QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-server"),
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--admin-port"), QStringLiteral("0"),
            QStringLiteral("--database"), database() });
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 1);
    const QString text = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(text.contains(QStringLiteral("is damaged")), qPrintable(text));

    // The recovery the message names, as the README gives it.
    const QString recovered = database() + QStringLiteral(".recovered");
    QProcess recover;
    recover.start(QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-server"),
        { QStringLiteral("recover"), database(), recovered });
    QVERIFY(recover.waitForFinished(30000));
    if (cards < 0) {
        QCOMPARE(recover.exitCode(), 1);
        QVERIFY(!QFile::exists(recovered));
        return;
    }
    QVERIFY2(recover.exitCode() == 0, recover.readAllStandardError().constData());
    QVERIFY(QFile::rename(database(), database() + QStringLiteral(".damaged")));
    QFile::remove(database() + QStringLiteral("-wal"));
    QFile::remove(database() + QStringLiteral("-shm"));
    QVERIFY(QFile::rename(recovered, database()));
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    RunningServer again(Options(database()), &clock);
    QVERIFY2(again.ok(), again.error().c_str());
    QVERIFY(again.AdminGet("/members").body.find("はなこ") != std::string::npos);
    const QJsonArray matches = Matches(again);
    QCOMPARE(matches.size(), 1);
    const QJsonObject whole = Json(again.AdminGet(
        "/history/match?id=" + std::to_string(matches[0].toObject()[QStringLiteral("id")].toInt())));
    QCOMPARE(whole[QStringLiteral("cards")].toArray().size(), cards);
    QCOMPARE(RegisterOver(again, QStringLiteral("たろう"), "127.0.0.3").memberNumber, std::string("00002"));
}

// A backup while a match is being read (through the admin port, and the
// daily one from the file) restores, as the README says, into a new server
// whose history and members are the old one's at that moment.
void TestServerStorage::backupDuringAMatchRestores()
{
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    RunningServer server(Options(database()), &clock);
    QVERIFY2(server.ok(), server.error().c_str());
    QCOMPARE(RegisterOver(server, QStringLiteral("はなこ"), "127.0.0.2").memberNumber, std::string("00001"));
    QCOMPARE(RegisterOver(server, QStringLiteral("たろう"), "127.0.0.3").memberNumber, std::string("00002"));
    PlayMatch(server, "127.0.0.2", "00001");
    QCOMPARE(server.Admin("/members/free?number=2").status, 200L);
    // The next match, being read.
    QCOMPARE(server.Admin("/start?in=0").status, 200L);
    server.Advance(20s);
    QCOMPARE(Json(server.AdminGet("/state"))[QStringLiteral("phase")].toString(), QStringLiteral("reading"));
    const std::string history = server.AdminGet("/history").body;
    const std::string members = server.AdminGet("/members").body;

    const QString backup = dir_->filePath(QStringLiteral("backup.sqlite"));
    QProcess admin;
    admin.start(QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-server"),
        { QStringLiteral("admin"), QStringLiteral("--admin-port"), QString::number(server.get().AdminPort()),
            QStringLiteral("--secret-file"), database() + QStringLiteral(".console-secret"),
            QStringLiteral("backup"), backup });
    QVERIFY(admin.waitForFinished(60000));
    QVERIFY2(admin.exitCode() == 0, admin.readAllStandardError().constData());
    QCOMPARE(QFile::permissions(backup) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
        QFileDevice::Permissions());

    // The daily backup, from the file, keeps the newest copies.
    const QString daily = dir_->filePath(QStringLiteral("daily"));
    QVERIFY(QDir().mkpath(daily));
    for (const char* old : { "members-20200101-000000.sqlite", "members-20200102-000000.sqlite" }) {
        QFile copy(daily + QLatin1Char('/') + QLatin1String(old));
        QVERIFY(copy.open(QIODevice::WriteOnly));
    }
    QProcess copy;
    copy.start(QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-server"),
        { QStringLiteral("backup"), QStringLiteral("--keep"), QStringLiteral("2"), database(), daily });
    QVERIFY(copy.waitForFinished(60000));
    QVERIFY2(copy.exitCode() == 0, copy.readAllStandardError().constData());
    QStringList copies
        = QDir(daily).entryList({ QStringLiteral("members-*.sqlite") }, QDir::Files, QDir::Name);
    QCOMPARE(copies.size(), 2);
    QCOMPARE(copies[0], QStringLiteral("members-20200102-000000.sqlite"));

    // Restored as the README says: the server stopped, the file put in the
    // database's place, the server started.
    for (const QString& file : { backup, daily + QLatin1Char('/') + copies[1] }) {
        QTemporaryDir restored;
        const QString target = restored.filePath(QStringLiteral("members.sqlite"));
        QVERIFY(QFile::copy(file, target));
        QVERIFY(!QFile::exists(target + QStringLiteral("-wal")));
        server::SteppedServerClock later(clock.WallNow());
        RunningServer again(Options(target), &later);
        QVERIFY2(again.ok(), again.error().c_str());
        QCOMPARE(again.AdminGet("/history").body, history);
        QCOMPARE(again.AdminGet("/members").body, members);
        QCOMPARE(
            RegisterOver(again, QStringLiteral("じろう"), "127.0.0.4").memberNumber, std::string("00003"));
    }
    // The old server reads on: its match goes into its history, not the copies'.
    server.Advance(30min);
    QCOMPARE(Matches(server).size(), 2);
}

void TestServerStorage::slowStoreHoldsNoPoll_data()
{
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<bool>("lockGoes");
    QTest::newRow("the lock goes within the wait") << 60000 << true;
    QTest::newRow("the lock outlasts the wait") << 300 << false;
}

// Another process holds the database's lock while a player registers: the
// check's request is answered at once, every poll of the match goes on
// being answered, and the check ends (registered) once the lock goes within
// the store's wait; past it, the check never ends (time over on the client)
// and the cause is logged.
void TestServerStorage::slowStoreHoldsNoPoll()
{
    QFETCH(int, waitMs);
    QFETCH(bool, lockGoes);
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    auto options = Options(database());
    options.busyTimeout = std::chrono::milliseconds(waitMs);
    LogCapture log;
    options.log = log.Sink();
    RunningServer server(options, &clock);
    QVERIFY2(server.ok(), server.error().c_str());
    QCOMPARE(server.Admin("/start?in=0").status, 200L);
    server.Advance(3s + 400ms);

    LockHolder lock(database());
    QVERIFY(lock.ok());
    const std::string player = "127.0.0.2";
    QCOMPARE(server.Text("nicka/busyin.dat", player), std::string("0"));
    server.Text("nicka/busyin.php", player);
    const std::string code = EncodeServerText(QStringLiteral("はなこ")).toStdString();
    for (size_t p = 0; p < code.size(); ++p)
        server.Text("nicka/nick" + std::to_string(p + 1) + "/nick" + SymbolCode(code[p]) + ".php", player);
    const std::string root = server.Url("");
    const auto asked
        = Within(20s, [root, player] { return HttpGet(root + "nicka/checkirai.php", player).body; });
    QVERIFY2(asked, "the check's request waited for the store");
    // The store's thread waits for the lock; the players' polls do not.
    const auto polls = Within(30s, [root] {
        for (int round = 0; round < 50; ++round)
            for (const char* other : { "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6" })
                for (const char* path : { "nbr.txt", "busyvoice/count.dat", "busy2/count.dat", "001.txt" })
                    HttpGet(root + path, other);
        return HttpGet(root + "nbr.txt", "127.0.0.3").body;
    });
    QVERIFY2(polls, "a poll waited for the store");
    QCOMPARE(*polls, std::string("1"));
    if (lockGoes) {
        QCOMPARE(server.Text("nicka/checkirai.dat", player), std::string("1"));
        lock.Release();
    }
    server.SettleStore();
    if (lockGoes) {
        QCOMPARE(server.Text("nicka/checkirai.dat", player), std::string("0"));
        QCOMPARE(server.Text("nicka/mbr.dat", player), std::string("0"));
        QCOMPARE(server.Text("nicka/mbrnbr.dat", player), std::string("2"));
    } else {
        QCOMPARE(server.Text("nicka/checkirai.dat", player), std::string("1"));
        server.get().FlushLog();
        QVERIFY2(log.Has("cannot register a member: database is locked"), log.All().c_str());
    }
}

// The server's output goes to a pipe nobody reads: the writer stalls, the
// match and the players' polls go on; lines beyond the queue's bound are
// dropped and counted, and the count is written once the reader is back.
void TestServerStorage::stalledLogHoldsNoPoll()
{
    int pipeEnds[2];
    QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
    // Full before the server writes a line.
    QCOMPARE(::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (::write(pipeEnds[1], block.data(), block.size()) > 0) { }
    QCOMPARE(::fcntl(pipeEnds[1], F_SETFL, 0), 0);
    const int writeEnd = pipeEnds[1];
    const auto sink = [writeEnd](const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t wrote = ::write(writeEnd, text.data(), text.size());
    };
    std::string read;
    std::thread reader;
    bool inTime = false;
    std::string played;
    bool flushed = false;
    {
        server::SteppedServerClock clock(std::chrono::system_clock::now());
        auto options = Options(database());
        options.log = sink;
        options.eventLog = sink;
        RunningServer server(options, &clock);
        QVERIFY2(server.ok(), server.error().c_str());
        server.FlushLogAfterSteps(false);
        QCOMPARE(server.Admin("/start?in=0").status, 200L);
        // Card after card, each with its lines for the log.
        auto playing = std::async(std::launch::async, [&] {
            std::string counter;
            for (int card = 1; card <= 10; ++card) {
                server.Advance(16s);
                for (const char* player : { "127.0.0.2", "127.0.0.3" }) {
                    counter = server.Text("nbr.txt", player);
                    server.Text("busyvoice/count.dat", player);
                    server.Text("busy2/count.dat", player);
                }
            }
            return counter;
        });
        inTime = playing.wait_for(60s) == std::future_status::ready;
        // The reader comes back: what was queued is written (and a match
        // that did wait for the log goes on, so the test can end).
        reader = std::thread([&read, fd = pipeEnds[0]] {
            char buffer[65536];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                read.append(buffer, static_cast<size_t>(got));
        });
        played = playing.get();
        flushed = server.get().FlushLog();
    }
    ::close(pipeEnds[1]);
    reader.join();
    ::close(pipeEnds[0]);
    QVERIFY2(inTime, "the match or a poll waited for the log");
    QVERIFY2(std::stoi(played) >= 5, played.c_str());
    QVERIFY(flushed);
    QVERIFY(read.find("card=5 counter=5") != std::string::npos);

    // Beyond the bound, lines are dropped and counted.
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    LogCapture written;
    auto record = written.Sink();
    {
        server::Log output([released, record](const std::string& line) {
            released.wait();
            record(line);
        });
        const size_t lines = server::Log::kMaxQueued + 500;
        for (size_t i = 0; i < lines; ++i)
            output.Line("line " + std::to_string(i));
        QVERIFY(output.Dropped() >= 499);
        go.set_value();
        QVERIFY(output.Flush());
        QVERIFY2(written.Has(std::to_string(output.Dropped()) + " log lines dropped"), written.All().c_str());
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestServerStorage test;
    // Without function names: every function but the root-only ones.
    QStringList arguments = app.arguments();
    const bool named = std::any_of(arguments.begin() + 1, arguments.end(),
        [](const QString& a) { return !a.startsWith(QLatin1Char('-')); });
    if (!named) {
        const QMetaObject* meta = test.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            const QString name = QString::fromLatin1(method.name());
            if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private
                && !name.endsWith(QLatin1String("_data")) && name != QLatin1String("init")
                && name != QLatin1String("cleanup") && !name.startsWith(QLatin1String("asRoot")))
                arguments << name;
        }
    }
    const int result = QTest::qExec(&test, arguments);
    const int functions = static_cast<int>(std::count_if(arguments.begin() + 1, arguments.end(),
        [](const QString& a) { return !a.startsWith(QLatin1Char('-')); }));
    return result == 0 && test.skipped > 0 && test.skipped >= functions ? 77 : result;
}

#include "test_server_storage.moc"
