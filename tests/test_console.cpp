// The admin side's gate over real HTTP on 127.0.0.1: the console secret,
// the Host and Origin of each request, POST-only commands; the secret file;
// the console's own files; the admin client with and without the secret.
// A web page the organiser happens to visit must be able neither to read
// the admin side through their browser nor to change anything on it.

#include "server/admin/AdminPaths.h"
#include "server/admin/ConsoleFiles.h"
#include "server/admin/ConsoleGuard.h"
#include "server/base/ConsoleSecret.h"
#include "support/GroupServerFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string ReadFile(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

class TestConsole : public QObject {
    Q_OBJECT

private slots:
    void init();
    void gate_data();
    void gate();
    void proxyHost();
    void hostOption_data();
    void hostOption();
    void consoleFiles();
    void adminTable();
    void secretFile();
    void secretFileRefusedWhenOthersMayRead();
    void adminClient();

private:
    QString database() const { return dir_->filePath(QStringLiteral("members.sqlite")); }
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestConsole::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Each row is one request; {port} stands for the admin port, {secret} for
// the real secret. A refused request changes nothing: the rest flag, the
// notice and the schedule are checked after each.
void TestConsole::gate_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("headers"); // lines parted by '|'
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("allow");

    const QString secret = QStringLiteral("X-Console-Secret: {secret}");
    const QString wrong = QStringLiteral(
        "X-Console-Secret: 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    const QString evilHost = QStringLiteral("Host: evil.example");
    const QString evilOrigin = QStringLiteral("Origin: http://evil.example");

    struct Path {
        const char* method;
        const char* target;
        int allowed; // the status with the secret from the console itself
    };
    // The command paths, with the two reads the console polls.
    const Path paths[] = {
        { "GET", "/state", 200 },
        { "POST", "/rest?on=1", 200 },
        { "POST", "/notice?text=evil", 200 },
        { "POST", "/start?in=30", 200 },
        { "POST", "/start-at?time=23:00", 200 },
        { "POST", "/stop", 409 },
        { "POST", "/restart", 200 },
        { "POST", "/image?key=no", 200 },
    };
    for (const Path& path : paths) {
        const QString name
            = QStringLiteral("%1 %2").arg(QLatin1String(path.method), QLatin1String(path.target));
        const auto row = [&](const char* what, const QString& headers, int status, const char* allow = "") {
            QTest::newRow(qPrintable(name + QStringLiteral(", ") + QLatin1String(what)))
                << QString::fromLatin1(path.method) << QString::fromLatin1(path.target) << headers << status
                << QString::fromLatin1(allow);
        };
        row("no secret", QString(), 403);
        row("wrong secret", wrong, 403);
        row("secret cut short", QStringLiteral("X-Console-Secret: {secretstart}"), 403);
        row("secret and more", QStringLiteral("X-Console-Secret: {secret}0"), 403);
        row("foreign Host", secret + QLatin1Char('|') + evilHost, 403);
        row("foreign Host, the port's number", secret + QStringLiteral("|Host: evil.example:{port}"), 403);
        row("foreign Origin", secret + QLatin1Char('|') + evilOrigin, 403);
        row("foreign Origin and Host", secret + QLatin1Char('|') + evilOrigin + QLatin1Char('|') + evilHost,
            403);
        row("Origin null", secret + QStringLiteral("|Origin: null"), 403);
        row("Origin of another local port", secret + QStringLiteral("|Origin: http://127.0.0.1:1"), 403);
        row("Origin https on loopback", secret + QStringLiteral("|Origin: https://127.0.0.1:{port}"), 403);
        if (path.allowed != 200)
            continue;
        // What carries it out alters the state, so only rows that succeed
        // and change nothing the checks look at follow: the reads.
        if (QLatin1String(path.method) == QLatin1String("GET")) {
            row("secret", secret, 200);
            row("secret, localhost and its Origin",
                secret + QStringLiteral("|Host: localhost:{port}|Origin: http://localhost:{port}"), 200);
            QTest::newRow(qPrintable(name + QStringLiteral(", POST on a read"))) << QStringLiteral(
                "POST") << QString::fromLatin1(path.target) << secret << 405 << QStringLiteral("GET, HEAD");
        }
    }
    // A GET (a link, an image, a redirect: what a foreign page can make a
    // browser send) never carries out a command, even with the secret.
    for (const char* target : { "/rest?on=1", "/notice?text=evil", "/start?in=30", "/start-at?time=23:00",
             "/stop", "/restart", "/image?key=no", "/members/free?number=1" }) {
        QTest::newRow(qPrintable(QStringLiteral("GET %1 with the secret").arg(QLatin1String(target))))
            << QStringLiteral("GET") << QString::fromLatin1(target) << secret << 405
            << QStringLiteral("POST");
    }
    // Paths the server does not have are no way around the secret.
    QTest::newRow("unknown path, no secret") << "GET"
                                             << "/admin" << QString() << 403 << QString();
    QTest::newRow("unknown path, secret") << "GET"
                                          << "/admin" << secret << 404 << QString();
    QTest::newRow("path with a dot dot, no secret") << "GET"
                                                    << "/x/../state" << QString() << 403 << QString();
    // The console's files: without the secret, never under a foreign name.
    QTest::newRow("page") << "GET"
                          << "/" << QString() << 200 << QString();
    QTest::newRow("script") << "GET"
                            << "/console.js" << QString() << 200 << QString();
    QTest::newRow("page, foreign Host") << "GET"
                                        << "/" << evilHost << 403 << QString();
    QTest::newRow("script, foreign Host") << "GET"
                                          << "/console.js" << evilHost << 403 << QString();
    QTest::newRow("page, foreign Origin") << "GET"
                                          << "/" << evilOrigin << 403 << QString();
    QTest::newRow("page, no Host") << "GET"
                                   << "/" << QStringLiteral("Host:") << 403 << QString();
    QTest::newRow("POST on the page") << "POST"
                                      << "/" << secret << 405 << QStringLiteral("GET, HEAD");
}

void TestConsole::gate()
{
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(QString, headers);
    QFETCH(int, status);
    QFETCH(QString, allow);

    server::SteppedServerClock clock(std::chrono::system_clock::now());
    RunningServer server(QuickServerOptions(database()), &clock);
    QVERIFY2(server.ok(), server.error().c_str());
    const std::string secret = server.get().ConsoleSecret();
    const std::string port = std::to_string(server.get().AdminPort());
    const auto snapshot = [&server] {
        const QJsonObject state = server.State();
        return server.Text("/rest.txt") + " | " + server.Text("serial/demo/naiyou.txt") + " | "
            + server.Text("yotei.txt") + " | " + server.Text("freeOne/gazou.dat") + " | "
            + server.Text("/restart.dat") + " | "
            + state.value(QStringLiteral("phase")).toString().toStdString();
    };
    const std::string before = snapshot();

    std::string header = headers.toStdString();
    header = Replaced(header, "{secretstart}", secret.substr(0, 63));
    header = Replaced(header, "{secret}", secret);
    header = Replaced(header, "{port}", port);
    header = Replaced(header, "|", "\n");
    const HttpAnswer answer
        = HttpRequest(method.toStdString(), server.AdminUrl(target.toStdString()), {}, "127.0.0.1", header);
    QCOMPARE(answer.status, static_cast<long>(status));
    if (!allow.isEmpty())
        QCOMPARE(QString::fromStdString(HeaderOf(answer, "Allow")), allow);
    if (status == 403 || status == 405) {
        // A refusal says why, and shows nothing of the admin side.
        QVERIFY2(answer.body.find("\"error\"") != std::string::npos, answer.body.c_str());
        QVERIFY(answer.body.find("phase") == std::string::npos);
    }
    if (status == 200 && target == QLatin1String("/state"))
        QVERIFY2(answer.body.find("\"phase\"") != std::string::npos, answer.body.c_str());
    // Nothing the request asked for was done.
    QCOMPARE(snapshot(), before);
    // The secret itself never comes back in an answer.
    QVERIFY(
        answer.body.find(secret) == std::string::npos && answer.headers.find(secret) == std::string::npos);
}

// Behind a reverse proxy the console is reached under the proxy's name:
// that name (and only that one, as given) is accepted besides loopback.
void TestConsole::proxyHost()
{
    auto options = QuickServerOptions(database());
    options.consoleHosts = { "Karuta.Example.org" };
    RunningServer server(options);
    QVERIFY2(server.ok(), server.error().c_str());
    const std::string secret = "X-Console-Secret: " + server.get().ConsoleSecret();
    const struct {
        const char* headers;
        long status;
    } cases[] = {
        { "Host: karuta.example.org\nOrigin: https://karuta.example.org", 200 },
        { "Host: KARUTA.example.org\nOrigin: http://karuta.example.org", 200 },
        { "Host: karuta.example.org:8443", 403 },
        { "Host: karuta.example.org\nOrigin: https://karuta.example.org:8443", 403 },
        { "Host: karuta.example.org\nOrigin: https://evil.example", 403 },
        { "Host: example.org", 403 },
    };
    for (const auto& c : cases) {
        const HttpAnswer answer
            = HttpRequest("POST", server.AdminUrl("/rest?on=1"), {}, "127.0.0.1", secret + "\n" + c.headers);
        QVERIFY2(answer.status == c.status, c.headers);
        QCOMPARE(server.Text("/rest.txt"), std::string(c.status == 200 ? "1" : "0"));
        QCOMPARE(server.Admin("/rest?on=0").status, 200L);
    }
}

void TestConsole::hostOption_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("taken");
    QTest::newRow("name") << "karuta.example.org" << true;
    QTest::newRow("name and port") << "karuta.example.org:8443" << true;
    QTest::newRow("IPv6 and port") << "[2001:db8::1]:8081" << true;
    QTest::newRow("scheme") << "https://karuta.example.org" << false;
    QTest::newRow("path") << "karuta.example.org/admin" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("wildcard") << "*" << false;
    QTest::newRow("space") << "karuta example" << false;
    QTest::newRow("port without name") << ":8081" << false;
}

void TestConsole::hostOption()
{
    QFETCH(QString, value);
    QFETCH(bool, taken);
    const auto parsed = server::ParseServerOptions({ "--console-host", value.toStdString() });
    QCOMPARE(parsed.options.has_value(), taken);
    if (taken)
        QCOMPARE(parsed.options->consoleHosts, std::vector<std::string> { value.toStdString() });
}

void TestConsole::consoleFiles()
{
    RunningServer server(QuickServerOptions(database()));
    QVERIFY2(server.ok(), server.error().c_str());
    const struct {
        const char* path;
        const char* type;
        const char* holds;
    } files[] = {
        { "/", "text/html; charset=utf-8", "主催者コンソール" },
        { "/index.html", "text/html; charset=utf-8", "console.js" },
        { "/console.js", "text/javascript; charset=utf-8", "X-Console-Secret" },
        { "/console.css", "text/css; charset=utf-8", ".card" },
        { "/favicon.svg", "image/svg+xml", "<svg" },
    };
    for (const auto& file : files) {
        const HttpAnswer answer = HttpGet(server.AdminUrl(file.path));
        QCOMPARE(answer.status, 200L);
        QCOMPARE(HeaderOf(answer, "Content-Type"), std::string(file.type));
        QVERIFY2(answer.body.find(file.holds) != std::string::npos, file.path);
        // The page loads nothing from elsewhere and is framed by no one.
        const std::string policy = HeaderOf(answer, "Content-Security-Policy");
        QVERIFY2(policy.find("default-src 'none'") != std::string::npos, policy.c_str());
        QVERIFY2(policy.find("frame-ancestors 'none'") != std::string::npos, policy.c_str());
        const std::string body = Replaced(answer.body, "xmlns=\"http://www.w3.org/2000/svg\"", "");
        QVERIFY2(body.find("http://") == std::string::npos && body.find("https://") == std::string::npos,
            file.path);
    }
    // The page puts text from the server into the page as text only.
    const std::string script = HttpGet(server.AdminUrl("/console.js")).body;
    QVERIFY(script.find("innerHTML") == std::string::npos
        && script.find("insertAdjacentHTML") == std::string::npos);
}

// The admin table (AdminPaths) is the admin side: every row is reached with
// its method and the secret, refused with another method (405, the row's
// methods in Allow) or without the secret (403); a path it lacks is 404
// whatever the secret; the client's usage names every command of it; the
// console's files are its files; the console's script asks for its paths.
void TestConsole::adminTable()
{
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    RunningServer server(QuickServerOptions(database()), &clock);
    QVERIFY2(server.ok(), server.error().c_str());
    const std::string secret = server.SecretHeader();
    const std::string usage = server::AdminUsage();
    std::set<std::string> paths;
    for (const server::AdminPath& row : server::AdminPaths()) {
        const std::string name = std::string(row.method) + " " + row.path;
        paths.insert(row.path);
        const std::string other = std::string(row.method) == "GET" ? "POST" : "GET";
        const bool otherTaken = server::FindAdminPath(row.path, other) != nullptr;
        if (row.kind == server::AdminPath::Kind::ConsoleFile) {
            QVERIFY2(server::FindConsoleFile(row.path), name.c_str());
            QCOMPARE(HttpRequest("GET", server.AdminUrl(row.path), {}).status, 200L);
            const HttpAnswer post = HttpRequest("POST", server.AdminUrl(row.path), {}, "127.0.0.1", secret);
            QCOMPARE(post.status, 405L);
            QCOMPARE(HeaderOf(post, "Allow"), std::string("GET, HEAD"));
            continue;
        }
        QVERIFY2(row.handler, name.c_str());
        QVERIFY2(HttpRequest(row.method, server.AdminUrl(row.path), {}).status == 403, name.c_str());
        if (!otherTaken) {
            const HttpAnswer wrong = HttpRequest(other, server.AdminUrl(row.path), {}, "127.0.0.1", secret);
            QVERIFY2(wrong.status == 405, name.c_str());
            QCOMPARE(HeaderOf(wrong, "Allow"), server::AllowedMethods(row.path));
        }
        // With the secret it is carried out (a missing value is a 400, a
        // match that cannot stop a 409: the handler answered).
        const long status
            = HttpRequest(row.method, server.AdminUrl(row.path), {}, "127.0.0.1", secret).status;
        QVERIFY2(
            status == 200 || status == 400 || status == 409, (name + ": " + std::to_string(status)).c_str());
        if (row.command) {
            QVERIFY2(row.call, row.command);
            QVERIFY2(usage.find(std::string("\n  ") + row.command + " ") != std::string::npos, row.command);
            QCOMPARE(server::FindAdminCommand(row.command), &row);
        }
    }
    // The console's files are the table's, one for one.
    for (const char* file : { "/", "/index.html", "/console.js", "/console.css", "/favicon.svg" }) {
        const server::AdminPath* row = server::FindAdminPath(file, "GET");
        QVERIFY2(row && row->kind == server::AdminPath::Kind::ConsoleFile, file);
    }
    // Paths the table lacks: none is reached.
    for (const char* path : { "/State", "/state/", "/members/free/1", "/backup.sqlite", "/settings/x",
             "/admin", "/index.htm", "/history/" }) {
        const HttpAnswer answer = HttpRequest("GET", server.AdminUrl(path), {}, "127.0.0.1", secret);
        QVERIFY2(answer.status == 404, path);
        QVERIFY2(HttpRequest("POST", server.AdminUrl(path), {}, "127.0.0.1", secret).status == 404, path);
    }
    // Every path the console's script asks for is in the table.
    const std::string script = HttpGet(server.AdminUrl("/console.js")).body;
    const QRegularExpression quoted(QStringLiteral("'(/[a-z][a-z/-]*)"));
    int asked = 0;
    for (auto match = quoted.globalMatch(QString::fromStdString(script)); match.hasNext(); ++asked) {
        const std::string path = match.next().captured(1).toStdString();
        QVERIFY2(paths.count(path), path.c_str());
    }
    QVERIFY(asked >= 10);
}

void TestConsole::secretFile()
{
    std::vector<std::string> said;
    std::mutex saidMutex;
    auto options = QuickServerOptions(database());
    options.log = [&](const std::string& line) {
        std::lock_guard lock(saidMutex);
        said.push_back(line);
    };
    const QString file = database() + QStringLiteral(".console-secret");
    std::string secret;
    {
        // Private from the first moment, whatever the umask lets through.
        const mode_t old = umask(0);
        RunningServer server(options);
        umask(old);
        QVERIFY2(server.ok(), server.error().c_str());
        secret = server.get().ConsoleSecret();
        QCOMPARE(secret.size(), size_t(64));
        QVERIFY(secret.find_first_not_of("0123456789abcdef") == std::string::npos);
        struct stat status { };
        QCOMPARE(stat(file.toLocal8Bit().constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
        QCOMPARE(ReadFile(file), secret + "\n");
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir_->path()).entryList({ QStringLiteral("*.new-*") }), QStringList());
    }
    {
        // The next start uses the same secret.
        RunningServer again(options);
        QVERIFY2(again.ok(), again.error().c_str());
        QCOMPARE(again.get().ConsoleSecret(), secret);
    }
    // Another server of its own: another secret.
    auto other = QuickServerOptions(dir_->filePath(QStringLiteral("other.sqlite")));
    other.consoleSecretFile = dir_->filePath(QStringLiteral("secret-elsewhere")).toStdString();
    RunningServer elsewhere(other);
    QVERIFY2(elsewhere.ok(), elsewhere.error().c_str());
    QVERIFY(elsewhere.get().ConsoleSecret() != secret);
    QCOMPARE(
        ReadFile(QString::fromStdString(other.consoleSecretFile)), elsewhere.get().ConsoleSecret() + "\n");
    // Servers starting at the same moment with the same file all take the
    // secret of the one that made it first, never a half-written file.
    const std::string shared = dir_->filePath(QStringLiteral("shared-secret")).toStdString();
    std::vector<std::string> secrets(8);
    std::vector<std::string> errors(8);
    {
        std::atomic<bool> go { false };
        std::vector<std::thread> starts;
        for (size_t i = 0; i < secrets.size(); ++i)
            starts.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                secrets[i] = server::LoadOrCreateConsoleSecret(shared, errors[i]).value_or("");
            });
        go = true;
        for (auto& start : starts)
            start.join();
    }
    for (size_t i = 0; i < secrets.size(); ++i) {
        QVERIFY2(errors[i].empty(), errors[i].c_str());
        QCOMPARE(secrets[i], ReadFile(QString::fromStdString(shared)).substr(0, 64));
    }
    // The log never shows it.
    std::lock_guard lock(saidMutex);
    for (const std::string& line : said)
        QVERIFY2(line.find(secret) == std::string::npos, line.c_str());
}

void TestConsole::secretFileRefusedWhenOthersMayRead()
{
    const QString file = database() + QStringLiteral(".console-secret");
    const std::string known(64, 'a');
    const struct {
        const char* name;
        mode_t mode;
        std::string content;
        const char* error; // "" when the server starts
    } cases[] = {
        { "private", 0600, known + "\n", "" },
        { "group may read", 0640, known + "\n", "readable by other users" },
        { "anybody may read", 0644, known + "\n", "readable by other users" },
        { "not a secret", 0600, "hello\n", "holds no secret" },
        { "empty", 0600, "", "holds no secret" },
    };
    for (const auto& c : cases) {
        QFile::remove(file);
        {
            std::ofstream out(file.toStdString(), std::ios::binary);
            out << c.content;
        }
        QCOMPARE(chmod(file.toLocal8Bit().constData(), c.mode), 0);
        std::string error;
        auto server = server::GroupServer::Create(QuickServerOptions(database()), error);
        if (!*c.error) {
            QVERIFY2(server, error.c_str());
            QCOMPARE(server->ConsoleSecret(), known);
            continue;
        }
        QVERIFY2(!server, c.name);
        QVERIFY2(
            error.find(c.error) != std::string::npos && error.find(file.toStdString()) != std::string::npos,
            error.c_str());
        // The secret that others may have read is not told in the error.
        QVERIFY(error.find(known) == std::string::npos);
    }
    // Not a regular file: refused before it is opened, so a named pipe that
    // nobody writes into cannot hold the start (with SIGTERM blocked).
    QFile::remove(file);
    QCOMPARE(mkfifo(file.toLocal8Bit().constData(), 0600), 0);
    auto started = std::async(std::launch::async, [this] {
        std::string error;
        return server::GroupServer::Create(QuickServerOptions(database()), error) ? std::string() : error;
    });
    if (started.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // A writer lets the reader through, and the test fails.
        const int writer = ::open(file.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        started.wait();
        QFAIL("the start waited on a named pipe at the secret's place");
    }
    const std::string error = started.get();
    QVERIFY2(error.find("not a regular file") != std::string::npos, error.c_str());
    // And the admin client likewise.
    std::string clientError;
    QVERIFY(!server::ReadConsoleSecret(file.toStdString(), clientError));
    QVERIFY2(clientError.find("not a regular file") != std::string::npos, clientError.c_str());
}

void TestConsole::adminClient()
{
    RunningServer server(QuickServerOptions(database()));
    QVERIFY2(server.ok(), server.error().c_str());
    const QString port = QString::number(server.get().AdminPort());
    const QString secretFile = database() + QStringLiteral(".console-secret");
    const auto run = [&](const QStringList& arguments, QByteArray* out, QByteArray* err) {
        QProcess admin;
        admin.setWorkingDirectory(dir_->path());
        admin.start(QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-server"), arguments);
        if (!admin.waitForFinished(60000))
            return -1;
        *out = admin.readAllStandardOutput();
        *err = admin.readAllStandardError();
        return admin.exitCode();
    };
    QByteArray out;
    QByteArray err;
    const QStringList base { QStringLiteral("admin"), QStringLiteral("--admin-port"), port,
        QStringLiteral("--secret-file"), secretFile };

    // A command, carried out.
    QCOMPARE(run(base + QStringList { QStringLiteral("rest"), QStringLiteral("on") }, &out, &err), 0);
    QCOMPARE(out, QByteArray("at rest\n"));
    QCOMPARE(server.Text("/rest.txt"), std::string("1"));
    // A read.
    QCOMPARE(run(base + QStringList { QStringLiteral("state") }, &out, &err), 0);
    QCOMPARE(QJsonDocument::fromJson(out).object().value(QStringLiteral("phase")).toString(),
        QStringLiteral("idle"));
    // A setting changed and read back; a list is given with commas.
    QCOMPARE(run(base
                     + QStringList { QStringLiteral("set"), QStringLiteral("daysOff"),
                         QStringLiteral("2026-12-31,2026-12-29") },
                 &out, &err),
        0);
    QCOMPARE(run(base + QStringList { QStringLiteral("settings") }, &out, &err), 0);
    QCOMPARE(
        QJsonDocument::fromJson(out).object().value(QStringLiteral("daysOff")).toVariant().toStringList(),
        QStringList({ QStringLiteral("2026-12-29"), QStringLiteral("2026-12-31") }));
    // The console's address, with the secret in the fragment only.
    QCOMPARE(run(base + QStringList { QStringLiteral("console-url") }, &out, &err), 0);
    QCOMPARE(out.toStdString(),
        "http://127.0.0.1:" + port.toStdString() + "/#secret=" + server.get().ConsoleSecret() + "\n");

    // No readable secret: a clear message naming the file, nothing done.
    const QString missing = dir_->filePath(QStringLiteral("no-such-secret"));
    QCOMPARE(
        run({ QStringLiteral("admin"), QStringLiteral("--admin-port"), port, QStringLiteral("--secret-file"),
                missing, QStringLiteral("rest"), QStringLiteral("off") },
            &out, &err),
        1);
    QVERIFY2(err.contains("cannot read the console secret file " + missing.toUtf8()), err.constData());
    QVERIFY2(err.contains("--secret-file"), err.constData());
    QCOMPARE(server.Text("/rest.txt"), std::string("1"));
    // The default file is the one beside the default database, in the
    // folder the client runs in: not there either.
    QCOMPARE(run({ QStringLiteral("admin"), QStringLiteral("--admin-port"), port, QStringLiteral("state") },
                 &out, &err),
        1);
    QVERIFY2(err.contains("tsukikage-members.sqlite.console-secret"), err.constData());
    // Another server's secret: refused, and it says so.
    const QString foreign = dir_->filePath(QStringLiteral("foreign-secret"));
    std::string error;
    QVERIFY(server::LoadOrCreateConsoleSecret(foreign.toStdString(), error));
    QCOMPARE(
        run({ QStringLiteral("admin"), QStringLiteral("--admin-port"), port, QStringLiteral("--secret-file"),
                foreign, QStringLiteral("rest"), QStringLiteral("off") },
            &out, &err),
        1);
    QVERIFY2(err.contains("refused the console secret"), err.constData());
    QCOMPARE(server.Text("/rest.txt"), std::string("1"));

    // Help, with no secret anywhere near: the usage with the admin commands.
    for (const QStringList& help : { QStringList { QStringLiteral("admin"), QStringLiteral("--help") },
             QStringList { QStringLiteral("admin"), QStringLiteral("-h") },
             QStringList { QStringLiteral("admin"), QStringLiteral("--secret-file"), missing,
                 QStringLiteral("--help") } }) {
        QCOMPARE(run(help, &out, &err), 0);
        QVERIFY2(out.contains("tsukikage-server admin [--admin-port N]") && out.contains("console-url"),
            out.constData());
        QCOMPARE(err, QByteArray());
    }
}

QTEST_GUILESS_MAIN(TestConsole)
#include "test_console.moc"
