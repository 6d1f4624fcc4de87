// The fetch layer against a scripted server: URL composition, the answers
// returned, the retrying fetch, the take counter, connection reuse,
// the time limits and the log of failed requests.
#include "core/Client.h"
#include "net/Fetch.h"
#include "platform/CurlHttp.h"
#include "support/FetchCatalogue.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QtTest>

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <optional>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

// Collects what the category "tsukikage.net" logs while it lives; other
// messages go on to the handler before it.
class NetLog {
public:
    NetLog()
    {
        current_ = this;
        previous_ = qInstallMessageHandler(&Handle);
    }
    ~NetLog()
    {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    NetLog(const NetLog&) = delete;
    NetLog& operator=(const NetLog&) = delete;

    QStringList messages; // the failures (info level and above)
    QStringList requestLines; // the debug level: one line per request

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (current_ && context.category && qstrcmp(context.category, "tsukikage.net") == 0)
            (type == QtDebugMsg ? current_->requestLines : current_->messages) << message;
        else if (current_ && current_->previous_)
            current_->previous_(type, context, message);
    }

    static inline NetLog* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

// Switches the fetch log on until the end of the scope.
[[nodiscard]] auto EnableNetLog()
{
    QLoggingCategory::setFilterRules(QStringLiteral("tsukikage.net=true"));
    return qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
}

QString CurlReason(int code)
{
    return QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
}

} // namespace

class FetchTest : public QObject {
    Q_OBJECT

private slots:
    void catalogue_data();
    void catalogue();
    void errorPageIsAnAnswer();
    void failedFetchesAreSilent();
    void retryingFetch_data();
    void retryingFetch();
    void takeCount_data();
    void takeCount();
    void takeCountFailures();
    void connectionIsReused();
    void urlIsSentAsComposed();
    void download();
    void redirects_data();
    void redirects();
    void requestWait_data();
    void requestWait();
    void requestFromAWaitFails();
    void oversizedAnswerFails();
    void retryingStopsWhenTimeRunsOut();
    void readingAudioAddress();
    void totalTimeLimit_data();
    void totalTimeLimit();
    void failuresAreQuietByDefault();
    void failuresAreLoggedWithoutCredentials_data();
    void failuresAreLoggedWithoutCredentials();
};

void FetchTest::catalogue_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("serverUp");
    for (int i = 0; i < int(std::size(kCatalogue)); ++i) {
        QTest::addRow("%s up", kCatalogue[i].name) << i << true;
        QTest::addRow("%s unreachable", kCatalogue[i].name) << i << false;
    }
}

// Each operation requests its own path and returns the answer: up, the
// server's text; unreachable, nothing (the retrying ones: the empty text).
void FetchTest::catalogue()
{
    QFETCH(int, index);
    QFETCH(bool, serverUp);
    const CatalogueEntry& entry = kCatalogue[index];

    ScriptedServer server;
    server.SetText(entry.target, "answer-of-server");
    auto t = MakeTestClient({ .server = &server });
    Client& c = *t;
    c.session.GroupId = QStringLiteral("g1");
    if (!serverUp)
        server.Stop();

    const Answer answer = entry.fetch(c);

    if (serverUp)
        QCOMPARE(server.Targets(), std::vector<std::string> { entry.target });
    if (entry.kind == 'I' || entry.kind == 'N')
        QVERIFY(!answer);
    else if (serverUp)
        QCOMPARE(answer, Answer(QStringLiteral("answer-of-server")));
    else
        QCOMPARE(answer, entry.kind == 'T' ? Answer(QString()) : Answer());
}

void FetchTest::errorPageIsAnAnswer()
{
    ScriptedServer server; // 001.txt is not scripted: 404 with a page
    auto t = MakeTestClient({ .server = &server });
    const QString page = FetchGoSignal(*t).value();
    QVERIFY(page.contains(QStringLiteral("Not Found")));
    QVERIFY(page != QStringLiteral("go"));

    server.SetText("/start.dat", "Onn", 500);
    QCOMPARE(FetchStartFlag(*t), Answer(QStringLiteral("Onn")));
}

// A dropped connection, a stalled-then-closed server and a closed port are
// all "no answer", never an exception or a message.
void FetchTest::failedFetchesAreSilent()
{
    ScriptedServer server;
    server.SetDropped("/start.dat");
    server.SetDropped("//rest.txt");
    auto t = MakeTestClient({ .server = &server });
    QCOMPARE(FetchStartFlag(*t), Answer());
    QCOMPARE(FetchRestFlag(*t), Answer());
    QVERIFY(t.dialogs->messages.isEmpty());

    t->session.ServerRoot = QStringLiteral("http://127.0.0.1:1/");
    QCOMPARE(FetchText(*t, QStringLiteral("yotei.txt")), QString());
    t->session.ServerRoot = QStringLiteral("not a url/");
    QCOMPARE(FetchText(*t, QStringLiteral("yotei.txt")), QString());
}

void FetchTest::retryingFetch_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("result");
    QTest::newRow("empty file: 100 attempts") << QString() << 100 << QString();
    QTest::newRow("full file: one attempt") << QStringLiteral("gg41") << 1 << QStringLiteral("gg41");
}

void FetchTest::retryingFetch()
{
    QFETCH(QString, body);
    QFETCH(int, requests);
    QFETCH(QString, result);
    ScriptedServer server;
    server.SetText("/serial/g1/naiyou.txt", body.toStdString());
    auto t = MakeTestClient({ .server = &server });
    const QString answer = FetchRelativeRetrying(*t, QStringLiteral("serial/g1/naiyou.txt"));
    QCOMPARE(server.CountOf("/serial/g1/naiyou.txt"), requests);
    QCOMPARE(answer, result);
}

void FetchTest::takeCount_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("expected");
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("2.5 to even") << "2.5" << 2;
    QTest::newRow("3.5 to even") << "3.5" << 4;
    QTest::newRow("blanks then number") << "  7\r\n" << 7;
    QTest::newRow("no number") << "x" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("-2.5") << "-2.5" << -2;
    QTest::newRow("32767") << "32767" << 32767;
    QTest::newRow("40000 out of range") << "40000" << int(std::numeric_limits<int>::min());
}

// Both take-counter operations convert the script's answer; a number out
// of range is none.
void FetchTest::takeCount()
{
    QFETCH(QString, answer);
    QFETCH(int, expected);
    ScriptedServer server;
    server.SetText("/busy2/count.php", answer.toStdString());
    server.SetText("/busy2/count.dat", answer.toStdString());
    auto t = MakeTestClient({ .server = &server });
    const bool outOfRange = expected == std::numeric_limits<int>::min();
    const std::optional<std::int16_t> count
        = outOfRange ? std::nullopt : std::optional<std::int16_t>(static_cast<std::int16_t>(expected));
    QCOMPARE(ReportTake(*t), count);
    QCOMPARE(FetchTakeCount(*t), count);
    QCOMPARE(server.Targets(), (std::vector<std::string> { "/busy2/count.php", "/busy2/count.dat" }));
}

// Without an answer the count is 0, as for an empty one.
void FetchTest::takeCountFailures()
{
    auto t = MakeTestClient();
    t->session.ServerRoot = QStringLiteral("http://127.0.0.1:1/");
    QCOMPARE(ReportTake(*t), std::optional<std::int16_t>(0));
    QCOMPARE(FetchTakeCount(*t), std::optional<std::int16_t>(0));
}

// The poll loops fetch the same small files again and again; they must all
// go over one kept-open TCP connection, and nothing may come from a cache.
void FetchTest::connectionIsReused()
{
    ScriptedServer server;
    int counter = 0;
    server.SetCallback("/nbr.txt", [&counter](const ScriptedServer::Request&) {
        ScriptedServer::Answer answer;
        answer.body = std::to_string(++counter);
        return answer;
    });
    server.SetText("//rest.txt", "0");
    auto t = MakeTestClient({ .server = &server });
    for (int i = 1; i <= 50; ++i) {
        QCOMPARE(FetchCardNumber(*t), Answer(QString::number(i)));
        FetchRestFlag(*t);
    }
    QCOMPARE(server.Requests().size(), size_t(100));
    QCOMPARE(server.ConnectionCount(), size_t(1));
}

// Paths are appended unchanged; blanks and line breaks, which curl refuses
// raw, go out percent-encoded.
void FetchTest::urlIsSentAsComposed()
{
    ScriptedServer server;
    auto t = MakeTestClient({ .server = &server });
    FetchText(*t, QStringLiteral("/12.txt"));
    FetchText(*t, QStringLiteral("freeOne/flabc.jpg? 20241351"));
    FetchText(*t, QStringLiteral("freeOne/flabc\r\n.jpg"));
    QCOMPARE(server.Targets(),
        (std::vector<std::string> {
            "//12.txt", "/freeOne/flabc.jpg?%2020241351", "/freeOne/flabc%0D%0A.jpg" }));
}

void FetchTest::download()
{
    ScriptedServer server;
    std::string picture(200000, '\0');
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i * 7);
    server.SetText("/freeOne/flabc.jpg", picture);
    server.SetDropped("/freeOne/flbad.jpg");
    auto t = MakeTestClient({ .server = &server });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("imgx.jpg"));

    QVERIFY(DownloadSharedImage(*t, QStringLiteral("abc"), QStringLiteral(" 1"), path));
    QCOMPARE(server.Targets(), std::vector<std::string> { "/freeOne/flabc.jpg?%201" });
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray::fromStdString(picture));
    file.close();

    // A failed download leaves the earlier file alone and no temporary file.
    QVERIFY(!DownloadSharedImage(*t, QStringLiteral("bad"), QString(), path));
    QCOMPARE(QFileInfo(path).size(), qint64(picture.size()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("imgx.jpg") });
}

void FetchTest::redirects_data()
{
    // PORT: the server's port; OTHER: the port of another server that
    // serves /end.txt as well.
    QTest::addColumn<int>("hops");
    QTest::addColumn<QString>("finalTarget");
    QTest::addColumn<bool>("answered");
    QTest::newRow("five redirects are followed") << 5 << "/end.txt" << true;
    QTest::newRow("a sixth is not") << 6 << "/end.txt" << false;
    QTest::newRow("no other scheme than http(s)") << 1 << "ftp://127.0.0.1/end.txt" << false;
    QTest::newRow("nor local files") << 1 << "file:///etc/hostname" << false;
    QTest::newRow("the same server written out") << 2 << "http://127.0.0.1:PORT/end.txt" << true;
    QTest::newRow("the same server, its host in capitals") << 1 << "HTTP://127.0.0.1:PORT/end.txt" << true;
    QTest::newRow("not to another port") << 1 << "http://127.0.0.1:OTHER/end.txt" << false;
    QTest::newRow("not to another host name") << 1 << "http://localhost:PORT/end.txt" << false;
    QTest::newRow("not to another scheme on the same port") << 1 << "https://127.0.0.1:PORT/end.txt" << false;
}

// /hop1 -> /hop2 -> ... -> the final target. A redirect is followed within
// the scheme, host and port of the server root only: another server's text
// never becomes the group's answer.
void FetchTest::redirects()
{
    QFETCH(int, hops);
    QFETCH(QString, finalTarget);
    QFETCH(bool, answered);
    ScriptedServer server;
    ScriptedServer other;
    other.SetText("/end.txt", "elsewhere");
    finalTarget.replace(QStringLiteral("OTHER"), QString::number(other.Port()));
    finalTarget.replace(QStringLiteral("PORT"), QString::number(server.Port()));
    for (int i = 1; i <= hops; ++i) {
        ScriptedServer::Answer answer;
        answer.status = 302;
        const std::string next = i < hops ? "/hop" + std::to_string(i + 1) : finalTarget.toStdString();
        answer.headers = { { "Location", next } };
        server.SetAnswer("/hop" + std::to_string(i), answer);
    }
    server.SetText("/end.txt", "arrived");
    auto t = MakeTestClient({ .server = &server });
    const QString answer = FetchText(*t, QStringLiteral("hop1"));
    QCOMPARE(answer, answered ? QStringLiteral("arrived") : QString());
    QCOMPARE(other.CountOf("/end.txt"), 0);
}

namespace {

// Notes what a request's wait is told; a request from inside the wait, when
// asked, goes to `inner`.
struct CountingWait final : RequestWait {
    void Waiting() override
    {
        ++turns;
        if (nested && !nestedDone) {
            nestedDone = true;
            nestedAnswer = http->Get(nested->Url("/fast.txt"));
        }
    }
    void Ended() override { ++ends; }
    int turns = 0;
    int ends = 0;
    Http* http = nullptr;
    const ScriptedServer* nested = nullptr;
    bool nestedDone = false;
    std::optional<std::string> nestedAnswer;
};

} // namespace

void FetchTest::requestWait_data()
{
    QTest::addColumn<QString>("answer"); // "fast", "slow": after 300 ms, "stalled": headers and no more
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("waits"); // else it may or may not, as the machine is quick
    QTest::newRow("an answer at once") << "fast" << true << false;
    QTest::newRow("a slow answer: waits, then the answer") << "slow" << true << true;
    QTest::newRow("a stalled answer: waits until the stall limit") << "stalled" << false << true;
}

// A request that is slow to end calls its wait, again and again, and its
// end once after the last turn. A stalled answer still ends at the stall
// limit (1 s here), the wait having run all along.
void FetchTest::requestWait()
{
    QFETCH(QString, answer);
    QFETCH(bool, answered);
    QFETCH(bool, waits);
    ScriptedServer server;
    server.SetText("/fast.txt", "fast");
    server.SetDelay("/slow.txt", std::chrono::milliseconds(300), "slow");
    server.SetStalled("/stalled.txt", "never");
    CurlHttp http(CurlHttp::Limits { .stall = 1 });
    CountingWait wait;
    http.SetRequestWait(&wait);
    NetLog log;
    const auto logOn = EnableNetLog();

    const auto got = http.Get(server.Url("/" + answer.toStdString() + ".txt"));
    server.ReleaseStalls();

    QCOMPARE(got.has_value(), answered);
    if (answered)
        QCOMPARE(QString::fromStdString(*got), answer);
    if (waits)
        QVERIFY(wait.turns > 0);
    QCOMPARE(wait.ends, wait.turns > 0 ? 1 : 0);
    if (!answered)
        QVERIFY2(log.messages.size() == 1 && log.messages[0].contains(CurlReason(CURLE_OPERATION_TIMEDOUT)),
            qPrintable(log.messages.join(QLatin1Char('\n'))));
}

// A request started from inside another's wait fails at once and leaves the
// one under way to end with its answer.
void FetchTest::requestFromAWaitFails()
{
    ScriptedServer server;
    server.SetText("/fast.txt", "fast");
    server.SetDelay("/slow.txt", std::chrono::milliseconds(300), "slow");
    CurlHttp http;
    CountingWait wait;
    wait.http = &http;
    wait.nested = &server;
    http.SetRequestWait(&wait);

    const auto got = http.Get(server.Url("/slow.txt"));

    QCOMPARE(got, std::optional<std::string>("slow"));
    QVERIFY(wait.nestedDone);
    QCOMPARE(wait.nestedAnswer, std::optional<std::string>());
    QCOMPARE(server.CountOf("/fast.txt"), 0);
    QCOMPARE(wait.ends, 1);
    // And the next request goes out as ever.
    QCOMPARE(http.Get(server.Url("/fast.txt")), std::optional<std::string>("fast"));
}

// Nothing the server serves is larger than a few kilobytes: an answer
// beyond the cap is a failure, not a memory hog.
void FetchTest::oversizedAnswerFails()
{
    ScriptedServer server;
    server.SetText("/big.txt", std::string(CurlHttp::kMaxTextBytes + 1, 'x'));
    server.SetText("/fits.txt", std::string(CurlHttp::kMaxTextBytes, 'y'));
    auto t = MakeTestClient({ .server = &server });
    QCOMPARE(FetchText(*t, QStringLiteral("big.txt")), QString());
    QCOMPARE(FetchText(*t, QStringLiteral("fits.txt")).size(), qsizetype(CurlHttp::kMaxTextBytes));
}

// Against a server that answers slowly and emptily, the retries stop once
// their time is up instead of blocking the screen for 100 slow attempts:
// each empty answer here takes 4 s on the client's clock, so attempts start
// at 0, 4, .. 20 s and none after the budget of 20 s has passed.
void FetchTest::retryingStopsWhenTimeRunsOut()
{
    ScriptedServer server;
    auto t = MakeTestClient({ .server = &server });
    FakeClock& clock = *t.clock;
    server.SetCallback("/serial/g1/naiyou.txt", [&clock](const ScriptedServer::Request&) {
        clock.Advance(std::chrono::seconds(4));
        return ScriptedServer::Answer {};
    });
    const QString answer = FetchRelativeRetrying(*t, QStringLiteral("serial/g1/naiyou.txt"));
    QCOMPARE(server.CountOf("/serial/g1/naiyou.txt"), 6);
    QCOMPARE(answer, QString());
}

// The recordings are streamed by the media player, not fetched: only their
// address is composed here.
void FetchTest::readingAudioAddress()
{
    auto t = MakeTestClient();
    t->session.ServerRoot = QStringLiteral("https://karuta.example.org/g1/");
    QCOMPARE(ReadingAudioUrl(*t, QStringLiteral("rcod2.mp3")),
        QStringLiteral("https://karuta.example.org/g1/freeOne/rcod2.mp3"));
}

void FetchTest::totalTimeLimit_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("answered");
    QTest::newRow("1 s: an answer after 3 s fails") << 1 << false;
    QTest::newRow("5 s: the same answer arrives") << 5 << true;
}

// However a server trickles or waits, a text request ends at its total time
// limit; the log names the address and curl's time-out.
void FetchTest::totalTimeLimit()
{
    QFETCH(int, seconds);
    QFETCH(bool, answered);
    ScriptedServer server;
    server.SetDelay("/slow.txt", std::chrono::seconds(3), "late");
    CurlHttp http(CurlHttp::Limits { .text = seconds });
    NetLog log;
    const auto logOn = EnableNetLog();

    const std::optional<std::string> answer = http.Get(server.Url("/slow.txt"));

    QCOMPARE(answer.has_value(), answered);
    if (answered) {
        QCOMPARE(*answer, std::string("late"));
        QCOMPARE(log.messages, QStringList());
    } else {
        QCOMPARE(log.messages.size(), 1);
        QVERIFY2(log.messages[0].contains(
                     QString::fromStdString(server.Url("/slow.txt")) + QStringLiteral(" failed: "))
                && log.messages[0].contains(CurlReason(CURLE_OPERATION_TIMEDOUT)),
            qPrintable(log.messages[0]));
    }
}

// Without the rule "tsukikage.net=true" (and no QT_LOGGING_RULES) a failed
// request writes nothing.
void FetchTest::failuresAreQuietByDefault()
{
    ScriptedServer server;
    server.Stop();
    CurlHttp http;
    QTemporaryDir dir;
    NetLog log;
    QVERIFY(!http.Get(server.Url("/rest.txt")));
    QVERIFY(!http.Download(
        server.Url("/freeOne/fl.jpg"), dir.filePath(QStringLiteral("imgx.jpg")).toStdString()));
    QCOMPARE(log.messages, QStringList());
}

void FetchTest::failuresAreLoggedWithoutCredentials_data()
{
    // PORT: the closed port of the test's server.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QStringList>("secrets");

    const int refused = CURLE_COULDNT_CONNECT;
    const int malformed = CURLE_URL_MALFORMAT;
    QTest::newRow("user and password")
        << "http://karuta:s3cret@127.0.0.1:PORT/rest.txt"
        << "http://127.0.0.1:PORT/rest.txt" << refused << QStringList { "karuta", "s3cret" };
    QTest::newRow("user only") << "http://karuta@127.0.0.1:PORT/rest.txt"
                               << "http://127.0.0.1:PORT/rest.txt" << refused << QStringList { "karuta" };
    QTest::newRow("percent-encoded") << "https://ka%40ruta:s3%3Acret@127.0.0.1:PORT/a/b.txt"
                                     << "https://127.0.0.1:PORT/a/b.txt" << refused
                                     << QStringList { "ka%40ruta", "ka@ruta", "s3%3Acret", "s3:cret" };
    QTest::newRow("no scheme") << "karuta:s3cret@127.0.0.1:PORT/rest.txt"
                               << "127.0.0.1:PORT/rest.txt" << refused << QStringList { "karuta", "s3cret" };
    // Addresses QUrl cannot parse.
    QTest::newRow("slash in the password")
        << "http://karuta:s3/cret@127.0.0.1:PORT/rest.txt"
        << "http://127.0.0.1:PORT/rest.txt" << malformed << QStringList { "karuta", "s3/cret", "cret" };
    QTest::newRow("port out of range")
        << "http://karuta:s3cret@127.0.0.1:99999/rest.txt"
        << "http://127.0.0.1:99999/rest.txt" << malformed << QStringList { "karuta", "s3cret" };
}

// With the log on, a failure records the address without its user part,
// and libcurl's reason.
void FetchTest::failuresAreLoggedWithoutCredentials()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QFETCH(int, reason);
    QFETCH(QStringList, secrets);
    ScriptedServer server;
    server.Stop();
    const QString port = QString::number(server.Port());
    url.replace(QLatin1String("PORT"), port);
    shown.replace(QLatin1String("PORT"), port);
    CurlHttp http;
    NetLog log;
    const auto logOn = EnableNetLog();

    QVERIFY(!http.Get(url.toStdString()));

    QCOMPARE(log.messages.size(), 1);
    const QString& message = log.messages[0];
    QVERIFY2(
        message.startsWith(QStringLiteral("GET ") + shown + QStringLiteral(" failed: ") + CurlReason(reason)),
        qPrintable(message));
    // The request line of the debug level hides the user part as well.
    QCOMPARE(log.requestLines.size(), 1);
    for (const QString& line : { message, log.requestLines[0] })
        for (const QString& secret : secrets)
            QVERIFY2(!line.contains(secret), qPrintable(line));
}

QTEST_GUILESS_MAIN(FetchTest)
#include "test_fetch.moc"
