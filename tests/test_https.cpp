// The real client through HTTPS: nginx with the site the server package
// ships (packaging/nginx-site) terminates TLS in front of the real
// tsukikage-server, started in-process with --forwarded-for, and the client
// plays a whole match through https://127.0.0.1:PORT/demo/ as a player of
// the group "demo" would.
//
// The certificates are made for the test by openssl in a temporary folder: a
// group's own certificate authority, the server's certificate from it, and
// certificates the client must refuse. The client learns the group's
// authority the way a player's client does, from group-ca.pem in its kit,
// and verifies the server's certificate with it; a certificate it cannot
// verify leaves it without an answer, as if the server were not there.
//
// nginx reaches the group server from 127.0.0.2 while the player is
// 127.0.0.1, so the player's address in the server's record of the takes can
// only have come from the X-Forwarded-For that nginx sets.
//
// Skipped where nginx or openssl is not installed.
#include "app/Startup.h"
#include "core/Client.h"
#include "core/Protocol.h"
#include "core/StateFile.h"
#include "platform/CurlHttp.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/ResultsWindow.h"
#include "support/Controls.h"
#include "support/EndToEnd.h"
#include "support/GroupServerFixture.h"
#include "support/Installation.h"
#include "support/TestClient.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;

namespace {

// The address nginx connects to the group server from; the player is 127.0.0.1.
const QString kProxyAddress = QStringLiteral("127.0.0.2");

// A port on 127.0.0.1 that was free a moment ago.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// An answer as the failure message shows it.
QString Said(const std::optional<std::string>& answer)
{
    return answer ? QString::fromStdString(*answer) : QStringLiteral("(no answer)");
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the one occurrence of a line of the site; an error when it is not
// there exactly once, so that a changed site fails here instead of being
// run in a form the test did not mean.
bool ReplaceOnce(QString& site, const QRegularExpression& pattern, const QString& with, QString& error)
{
    int found = 0;
    for (auto it = pattern.globalMatch(site); it.hasNext(); it.next())
        ++found;
    if (found != 1) {
        error += QStringLiteral("the site has %1 lines matching %2\n").arg(found).arg(pattern.pattern());
        return false;
    }
    site.replace(pattern, with);
    return true;
}

// nginx running the shipped site as its only site, with the test's
// certificate and the demo group's server on groupPort: listening on a free
// port of 127.0.0.1 (IPv4 only), reaching the group server from
// kProxyAddress. Stopped with the object.
class Nginx {
public:
    Nginx(const QString& certificate, const QString& key, int groupPort)
    {
        const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"),
            { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/sbin") });
        QString site
            = QString::fromUtf8(ReadAll(QStringLiteral(TSUKIKAGE_SOURCE_DIR "/packaging/nginx-site")));
        if (nginx.isEmpty() || site.isEmpty() || !dir_.isValid()) {
            error_ = QStringLiteral("no nginx, site or folder");
            return;
        }
        // A port taken between the look and nginx's start: another try.
        for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt)
            Start(nginx, site, certificate, key, groupPort);
    }

    ~Nginx() { Stop(); }

    bool ok() const { return port_ != 0; }
    const QString& error() const { return error_; }
    int port() const { return port_; }
    // The requests nginx served, one line each: its connection's serial
    // number, the request's number on that connection, status, target.
    QStringList Requests() const
    {
        return QString::fromUtf8(ReadAll(QDir(dir_.path()).filePath(QStringLiteral("access.log"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    std::string Url(const std::string& target) const
    {
        return "https://127.0.0.1:" + std::to_string(port_) + target;
    }

private:
    void Start(
        const QString& nginx, QString site, const QString& certificate, const QString& key, int groupPort)
    {
        error_.clear();
        const int port = FreePort();
        const bool edited = ReplaceOnce(site, QRegularExpression(QStringLiteral(R"(listen 443 ssl;)")),
                                QStringLiteral("listen 127.0.0.1:%1 ssl;").arg(port), error_)
            && ReplaceOnce(
                site, QRegularExpression(QStringLiteral(R"(\n *listen \[::\]:443 ssl;)")), QString(), error_)
            && ReplaceOnce(site, QRegularExpression(QStringLiteral(R"(ssl_certificate \S+;)")),
                QStringLiteral("ssl_certificate %1;").arg(certificate), error_)
            && ReplaceOnce(site, QRegularExpression(QStringLiteral(R"(ssl_certificate_key \S+;)")),
                QStringLiteral("ssl_certificate_key %1;").arg(key), error_)
            && ReplaceOnce(site, QRegularExpression(QStringLiteral(R"(\n    server 127\.0\.0\.1:8090;)")),
                QStringLiteral("\n    server 127.0.0.1:%1;").arg(groupPort), error_)
            && ReplaceOnce(site, QRegularExpression(QStringLiteral(R"(proxy_http_version 1\.1;)")),
                QStringLiteral("proxy_http_version 1.1;\n    proxy_bind %1;").arg(kProxyAddress), error_);
        if (!edited)
            return;
        const QDir dir(dir_.path());
        QFile siteFile(dir.filePath(QStringLiteral("site.conf")));
        if (!siteFile.open(QIODevice::WriteOnly) || siteFile.write(site.toUtf8()) < 0) {
            error_ = QStringLiteral("cannot write the site");
            return;
        }
        siteFile.close();
        // As root the workers run as root too, so they reach the test's
        // private folder (nginx would switch them to "nobody").
        const QString main
            = QStringLiteral(
                "%1pid %2/nginx.pid;\n"
                "error_log %2/error.log;\n"
                "events { worker_connections 64; }\n"
                "http {\n"
                "  log_format connections '$connection $connection_requests $status $request_uri';\n"
                "  access_log %2/access.log connections;\n"
                "  client_body_temp_path %2/body;\n"
                "  proxy_temp_path %2/proxy;\n"
                "  fastcgi_temp_path %2/fastcgi;\n"
                "  uwsgi_temp_path %2/uwsgi;\n"
                "  scgi_temp_path %2/scgi;\n"
                "  include %2/site.conf;\n"
                "}\n")
                  .arg(::geteuid() == 0 ? QStringLiteral("user root;\n") : QString(), dir_.path());
        QFile mainFile(dir.filePath(QStringLiteral("nginx.conf")));
        if (!mainFile.open(QIODevice::WriteOnly) || mainFile.write(main.toUtf8()) < 0) {
            error_ = QStringLiteral("cannot write nginx.conf");
            return;
        }
        mainFile.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(nginx,
            { QStringLiteral("-p"), dir_.path(), QStringLiteral("-e"),
                dir.filePath(QStringLiteral("error.log")), QStringLiteral("-c"),
                dir.filePath(QStringLiteral("nginx.conf")), QStringLiteral("-g"),
                QStringLiteral("daemon off;") });
        if (!process_.waitForStarted(10000)) {
            error_ = QStringLiteral("nginx did not start: ") + process_.errorString();
            return;
        }
        // Ready once its port accepts: a wait for the process, not a measure.
        for (int i = 0; i < 500 && process_.state() == QProcess::Running; ++i) {
            if (Accepts(port)) {
                port_ = port;
                return;
            }
            QThread::msleep(20);
        }
        Stop();
        error_ = QStringLiteral("nginx did not listen: %1 %2")
                     .arg(QString::fromUtf8(process_.readAll()),
                         QString::fromUtf8(ReadAll(dir.filePath(QStringLiteral("error.log")))));
    }

    void Stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate(); // SIGTERM: nginx and its workers end at once
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    QString error_;
};

// A server of the group "demo" at the root the site routes, /demo/, with two
// slow opponents, taking the player's address from X-Forwarded-For.
server::ServerOptions HttpsServerOptions(const QString& database)
{
    auto options = QuickServerOptions(database);
    options.root = "/demo/";
    options.forwardedFor = true;
    options.seed = 11;
    options.opponents = { { "ツバメ", 1 }, { "フクロウ", 1 } };
    options.timing.restartPulse = 200ms;
    return options;
}

} // namespace

class HttpsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void matchThroughTheProxy();
    void unverifiedServerIsNoAnswer_data();
    void unverifiedServerIsNoAnswer();
    void groupAuthorityAddsToTheSystems();
    void siteRoutesByServerRoot();

private:
    // An authority (NAME.pem, NAME.key) signing itself.
    void MakeAuthority(const QString& name);
    // A server certificate (NAME.pem, NAME.key) for the names given
    // ("IP:127.0.0.1,DNS:localhost"), signed by the authority.
    void MakeServerCertificate(const QString& name, const QString& authority, const QString& names);
    bool OpenSsl(const QStringList& arguments);
    QString Pem(const QString& name) const { return pki_->filePath(name + QStringLiteral(".pem")); }
    QString Key(const QString& name) const { return pki_->filePath(name + QStringLiteral(".key")); }
    QString Database() const { return dir_->filePath(QStringLiteral("members.sqlite")); }

    QString openssl_;
    std::unique_ptr<QTemporaryDir> pki_;
    std::unique_ptr<QTemporaryDir> dir_;
};

bool HttpsTest::OpenSsl(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(pki_->path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(openssl_, arguments);
    const bool done = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (!done)
        qWarning().noquote() << "openssl" << arguments.join(QLatin1Char(' ')) << ":" << process.readAll();
    return done;
}

void HttpsTest::MakeAuthority(const QString& name)
{
    QVERIFY(OpenSsl({ QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
        QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
        QStringLiteral("-nodes"), QStringLiteral("-keyout"), Key(name), QStringLiteral("-out"), Pem(name),
        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
        QStringLiteral("/CN=tsukikage test authority %1").arg(name), QStringLiteral("-addext"),
        QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
        QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") }));
}

void HttpsTest::MakeServerCertificate(const QString& name, const QString& authority, const QString& names)
{
    const QString request = pki_->filePath(name + QStringLiteral(".csr"));
    const QString extensions = pki_->filePath(name + QStringLiteral(".ext"));
    QFile file(extensions);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral("subjectAltName=%1\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                       "extendedKeyUsage=serverAuth\n")
            .arg(names)
            .toUtf8());
    file.close();
    QVERIFY(OpenSsl({ QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
        QStringLiteral("-keyout"), Key(name), QStringLiteral("-out"), request, QStringLiteral("-subj"),
        QStringLiteral("/CN=%1").arg(name) }));
    QVERIFY(OpenSsl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
        QStringLiteral("-CA"), Pem(authority), QStringLiteral("-CAkey"), Key(authority),
        QStringLiteral("-set_serial"), QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)),
        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), extensions,
        QStringLiteral("-out"), Pem(name) }));
}

void HttpsTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("nginx"),
            { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/sbin") })
            .isEmpty())
        QSKIP("nginx is not installed");
    openssl_ = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl_.isEmpty())
        QSKIP("openssl is not installed");
    pki_ = std::make_unique<QTemporaryDir>();
    QVERIFY(pki_->isValid());
    // The group's own authority and the server's certificate from it, for
    // the address and the name the server is reached by.
    MakeAuthority(QStringLiteral("group"));
    MakeServerCertificate(
        QStringLiteral("server"), QStringLiteral("group"), QStringLiteral("IP:127.0.0.1,DNS:localhost"));
    // What the client must refuse: the same names from an authority the
    // client does not know, and a certificate of the group's authority for
    // another name.
    MakeAuthority(QStringLiteral("stranger"));
    MakeServerCertificate(
        QStringLiteral("impostor"), QStringLiteral("stranger"), QStringLiteral("IP:127.0.0.1,DNS:localhost"));
    MakeServerCertificate(
        QStringLiteral("elsewhere"), QStringLiteral("group"), QStringLiteral("DNS:karuta.example"));
    // A third authority for the bundle the system would trust.
    MakeAuthority(QStringLiteral("system"));
    MakeServerCertificate(QStringLiteral("public"), QStringLiteral("system"), QStringLiteral("IP:127.0.0.1"));
}

void HttpsTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// A whole match through nginx: the nickname registered, the match joined
// through the notice and played with presses on the board, the results shown;
// every request over TLS verified with the group's authority from the kit.
void HttpsTest::matchThroughTheProxy()
{
    EndToEndInstallation app(HttpsServerOptions(Database()));
    QVERIFY2(app.server->ok(), app.server->error().c_str());
    RunningServer& server = *app.server;
    Nginx nginx(Pem(QStringLiteral("server")), Key(QStringLiteral("server")), server.get().PlayersPort());
    QVERIFY2(nginx.ok(), qPrintable(nginx.error()));
    QVERIFY(app.Prepare(nginx.Url("/demo/"), Pem(QStringLiteral("group"))));
    // The date from /cgi-bin/json and the group's weekdays, both through nginx.
    QVERIFY(SplashLoad(app.c()));
    QVERIFY2(app.t.dialogs->messages.isEmpty(), qPrintable(app.t.dialogs->messages.join(QLatin1Char('\n'))));
    QCOMPARE(app.c().session.ServerRoot, QString::fromStdString(nginx.Url("/demo/")));

    // The nickname, through the main screen.
    MainWindow& main = app.main();
    const QString member = RegisterThroughTheScreen(app);
    QVERIFY(!member.isEmpty());
    QCOMPARE(server.State()[QStringLiteral("members")].toInt(), 1);

    // The match: the notice again, the session opened, the notice closed;
    // the whole match runs inside that click.
    MatchPlayer player(app.c());
    QTest::mouseClick(Control<QPushButton>(main, "InitialScreenButton"), Qt::LeftButton);
    QVERIFY(Control<ClickLabel>(main, "CloseNoticeLabel")->isVisible());
    QCOMPARE(server.Admin("/start?in=10").status, 200L);
    app.clock().Pass(1ms);
    app.clock().Pass(HttpsServerOptions({}).timing.restartPulse);
    QTest::mouseClick(Control<ClickLabel>(main, "CloseNoticeLabel"), Qt::LeftButton);
    QVERIFY2(player.problems.isEmpty(), qPrintable(player.problems.join(QLatin1Char('\n'))));
    QCOMPARE(server.Text("nbr.txt"), std::string("45"));
    QVERIFY(app.t->HasWindow<ResultsWindow>() && app.t->window<ResultsWindow>().isVisible());
    QVERIFY(app.clock().RunUntil([&] { return app.t->window<ResultsWindow>().isActiveWindow(); }, 1s));

    // The server's record: every take by the player under the player's own
    // address, 127.0.0.1 as nginx saw it, not the proxy's 127.0.0.2.
    const QJsonObject state = server.State();
    const QJsonArray takes = state[QStringLiteral("takes")].toArray();
    QCOMPARE(takes.size(), kCardCount);
    std::set<int> byPlayer;
    for (const auto& value : takes) {
        const QJsonObject take = value.toObject();
        if (take[QStringLiteral("by")].toString() != QLatin1String("player"))
            continue;
        const int ordinal = take[QStringLiteral("ordinal")].toInt();
        byPlayer.insert(ordinal);
        QCOMPARE(take[QStringLiteral("client")].toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(take[QStringLiteral("member")].toString(), member);
        QVERIFY2(player.pressed.count(ordinal), qPrintable(QStringLiteral("ordinal %1").arg(ordinal)));
    }
    QVERIFY2(!byPlayer.empty(), "the player took no card");
    QVERIFY2(byPlayer.size() < static_cast<size_t>(kCardCount), "the opponents took no card");
    // What the match showed the player is kept by its connection as nginx
    // names it, address and port (X-Real-Port): the client's view ends at
    // card 44, as it went to its results from there.
    QStringList viewed;
    for (const auto& value : state[QStringLiteral("players")].toArray())
        if (value.toObject()[QStringLiteral("counter")].toInt() == kCardCount)
            viewed << value.toObject()[QStringLiteral("connection")].toString();
    QCOMPARE(viewed.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:[1-9][0-9]*$")).match(viewed[0]).hasMatch(),
        qPrintable(viewed[0]));
    // What the screen said of each card agrees with the server.
    for (int ordinal = 1; ordinal <= kCardCount; ++ordinal) {
        const auto seen = player.outcomes.find(ordinal);
        QVERIFY2(seen != player.outcomes.end(),
            qPrintable(QStringLiteral("no outcome for ordinal %1").arg(ordinal)));
        QCOMPARE(seen->second, byPlayer.count(ordinal) ? kYouTook : kSomeoneTook);
    }
    // The results list: the two opponents and the player, whose own row
    // counts the player's takes.
    const QListWidget& list = *Control<QListWidget>(app.t->window<ResultsWindow>(), "ResultsList");
    QCOMPARE(list.count(), 3);
    const QString own
        = QStringLiteral("%1  %2枚 あなた").arg(kNickname).arg(byPlayer.size(), 2, 10, QLatin1Char('0'));
    int ownRows = 0;
    for (int i = 0; i < list.count(); ++i)
        ownRows += list.item(i)->text().endsWith(own) ? 1 : 0;
    QVERIFY2(ownRows == 1, qPrintable(QStringLiteral("no single row ending in %1").arg(own)));

    // The whole match on one connection: no TLS handshake after the first.
    std::map<QString, int> perConnection;
    for (const QString& line : nginx.Requests())
        ++perConnection[line.section(QLatin1Char(' '), 0, 0)];
    qInfo() << "requests through nginx per connection:" << perConnection;
    QCOMPARE(perConnection.size(), size_t(1));
}

void HttpsTest::unverifiedServerIsNoAnswer_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("kitHoldsAuthority");
    QTest::newRow("the group's authority not in the kit") << QStringLiteral("server") << false;
    QTest::newRow("a certificate from an unknown authority") << QStringLiteral("impostor") << true;
    QTest::newRow("the group's certificate for another name") << QStringLiteral("elsewhere") << true;
}

// A server certificate the client cannot verify: the client gets no answer
// at all, not even the date, and tells the player there is no internet
// connection, as it does when no server is there.
void HttpsTest::unverifiedServerIsNoAnswer()
{
    QFETCH(QString, certificate);
    QFETCH(bool, kitHoldsAuthority);
    EndToEndInstallation app(HttpsServerOptions(Database()));
    QVERIFY2(app.server->ok(), app.server->error().c_str());
    Nginx nginx(Pem(certificate), Key(certificate), app.server->get().PlayersPort());
    QVERIFY2(nginx.ok(), qPrintable(nginx.error()));
    QVERIFY(app.Prepare(nginx.Url("/demo/"), kitHoldsAuthority ? Pem(QStringLiteral("group")) : QString()));

    QVERIFY(!SplashLoad(app.c()));
    QCOMPARE(app.t.dialogs->messages.size(), 1);
    QVERIFY2(app.t.dialogs->messages.front().startsWith(
                 QStringLiteral("インターネット接続が出来ていない様です。")),
        qPrintable(app.t.dialogs->messages.front()));
    QCOMPARE(app.t.dialogs->endCount, 1);
    QCOMPARE(app.c().session.GroupWeekdays, QString());

    // The fetch layer's own HTTP with the group's authority: still no answer,
    // while the group server behind nginx answers plain HTTP.
    CurlHttp http;
    QVERIFY(http.TrustAlso(Pem(QStringLiteral("group")).toStdString()));
    const bool verifiable = certificate == QLatin1String("server");
    QCOMPARE(http.Get(nginx.Url("/demo/serial/demo/youbi.txt")).has_value(), verifiable);
    QCOMPARE(app.server->Text("serial/demo/youbi.txt"), std::string("1234567"));
}

// The group's authority is trusted besides the system's, not in place of
// it: with "system" standing for the system's store, the servers of both
// authorities are answered, one of a third authority is not. A file with no
// certificate in it changes nothing.
void HttpsTest::groupAuthorityAddsToTheSystems()
{
    RunningServer server(HttpsServerOptions(Database()));
    QVERIFY2(server.ok(), server.error().c_str());
    const int groupPort = server.get().PlayersPort();
    Nginx group(Pem(QStringLiteral("server")), Key(QStringLiteral("server")), groupPort);
    Nginx publicServer(Pem(QStringLiteral("public")), Key(QStringLiteral("public")), groupPort);
    Nginx stranger(Pem(QStringLiteral("impostor")), Key(QStringLiteral("impostor")), groupPort);
    QVERIFY2(group.ok() && publicServer.ok() && stranger.ok(),
        qPrintable(group.error() + publicServer.error() + stranger.error()));
    const std::string path = "/demo/serial/demo/youbi.txt";

    CurlHttp http(CurlHttp::Limits {}, Pem(QStringLiteral("system")).toStdString());
    // Before: the system's store alone.
    QCOMPARE(Said(http.Get(publicServer.Url(path))), QStringLiteral("1234567"));
    QCOMPARE(Said(http.Get(group.Url(path))), QStringLiteral("(no answer)"));
    // Neither a missing file nor one without a certificate adds anything.
    QVERIFY(!http.TrustAlso(dir_->filePath(QStringLiteral("none.pem")).toStdString()));
    QVERIFY(!http.TrustAlso(Key(QStringLiteral("group")).toStdString()));
    QCOMPARE(Said(http.Get(group.Url(path))), QStringLiteral("(no answer)"));
    // After: both, and still not a stranger.
    QVERIFY(http.TrustAlso(Pem(QStringLiteral("group")).toStdString()));
    QCOMPARE(Said(http.Get(group.Url(path))), QStringLiteral("1234567"));
    QCOMPARE(Said(http.Get(publicServer.Url(path))), QStringLiteral("1234567"));
    QCOMPARE(Said(http.Get(stranger.Url(path))), QStringLiteral("(no answer)"));
}

// The site's routes: the group's root and the time service to the group's
// server, any other root a 404 of nginx's own, and a group server that is
// down no answer at all (not an error page the client would read as the
// server's answer).
void HttpsTest::siteRoutesByServerRoot()
{
    RunningServer server(HttpsServerOptions(Database()));
    QVERIFY2(server.ok(), server.error().c_str());
    Nginx nginx(Pem(QStringLiteral("server")), Key(QStringLiteral("server")), server.get().PlayersPort());
    // The same site for a group whose server is not running: nothing
    // listens on its port.
    const int downPort = FreePort();
    QVERIFY(downPort != 0 && !Accepts(downPort));
    Nginx down(Pem(QStringLiteral("server")), Key(QStringLiteral("server")), downPort);
    QVERIFY2(nginx.ok() && down.ok(), qPrintable(nginx.error() + down.error()));
    CurlHttp http;
    QVERIFY(http.TrustAlso(Pem(QStringLiteral("group")).toStdString()));

    QCOMPARE(Said(http.Get(nginx.Url("/demo/serial/demo/youbi.txt"))), QStringLiteral("1234567"));
    // The client's doubled slashes pass.
    QCOMPARE(Said(http.Get(nginx.Url("/demo//restart.dat"))), QStringLiteral("0"));
    const auto time = http.Get(nginx.Url("/cgi-bin/json"));
    QVERIFY(time.has_value());
    QVERIFY2(QJsonDocument::fromJson(QByteArray::fromStdString(*time)).isObject(), time->c_str());
    const auto elsewhere = http.Get(nginx.Url("/other/serial/demo/youbi.txt"));
    QVERIFY(elsewhere.has_value());
    QVERIFY2(elsewhere->find("404 Not Found") != std::string::npos, elsewhere->c_str());

    QCOMPARE(Said(http.Get(down.Url("/demo/serial/demo/youbi.txt"))), QStringLiteral("(no answer)"));
    QCOMPARE(Said(http.Get(down.Url("/cgi-bin/json"))), QStringLiteral("(no answer)"));
}

TSUKIKAGE_TEST_MAIN_1080(HttpsTest)
#include "test_https.moc"
