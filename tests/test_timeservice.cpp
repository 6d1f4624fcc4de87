// Today's date from the time service, in Japan Standard Time.
#include "core/Client.h"
#include "net/TimeService.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"

#include <QtTest>

using namespace tsukikage;
using namespace tsukikage::test;

class TimeServiceTest : public QObject {
    Q_OBJECT

private slots:
    void serverDate_data();
    void serverDate();
    void unreachableService();
    void groupServerIsTheDefault();
    void serviceAddress_data();
    void serviceAddress();
};

void TimeServiceTest::serverDate_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("date");
    auto json = [](const char* st) {
        return QStringLiteral("{\"id\": \"ntp\", \"it\": 0.000, \"st\": %1, \"leap\": 36}")
            .arg(QLatin1String(st));
    };
    QTest::newRow("2023-11-15 07:13:20 JST") << json("1700000000.123") << "2023/11/15";
    QTest::newRow("first second of 2021 JST") << json("1609426800") << "2021/01/01";
    QTest::newRow("last second of 2020 JST") << json("1609426799") << "1900/01/01";
    QTest::newRow("UTC evening is next day in Japan") << json("1700060400") << "2023/11/16";
    QTest::newRow("leap day") << json("1709164800") << "2024/02/29";
    QTest::newRow("empty answer") << QString() << "1900/01/01";
    QTest::newRow("no blank after colon loses a digit")
        << QStringLiteral("{\"st\":1700000000.1}") << "1900/01/01";
    QTest::newRow("no st key, number at 5th character") << QStringLiteral("abcd1700000000") << "2023/11/15";
    QTest::newRow("not a number") << json("\"soon\"") << "1900/01/01";
    QTest::newRow("html error page") << QStringLiteral("<html>502 Bad Gateway</html>") << "1900/01/01";
}

void TimeServiceTest::serverDate()
{
    QFETCH(QString, answer);
    QFETCH(QString, date);
    ScriptedServer service;
    service.SetText("/cgi-bin/json", answer.toStdString());
    auto t = MakeTestClient(
        { .client = { .timeServiceUrl = QString::fromStdString(service.Url("/cgi-bin/json")) } });
    t->session.ServerRoot = QStringLiteral("http://127.0.0.1:1/"); // not involved
    t->session.ServerDate = QStringLiteral("1900/01/01");
    FetchServerDate(*t);
    QCOMPARE(t->session.ServerDate, date);
    QCOMPARE(service.Targets(), std::vector<std::string> { "/cgi-bin/json" });
}

void TimeServiceTest::unreachableService()
{
    ScriptedServer service;
    auto t = MakeTestClient(
        { .client = { .timeServiceUrl = QString::fromStdString(service.Url("/cgi-bin/json")) } });
    service.Stop();
    t->session.ServerDate = QStringLiteral("2024/01/01");
    FetchServerDate(*t);
    QCOMPARE(t->session.ServerDate, QStringLiteral("1900/01/01"));
}

// Without a configured service the client asks its own group server, at
// the root of its host, whatever folder the group lives in.
void TimeServiceTest::groupServerIsTheDefault()
{
    ScriptedServer server;
    server.SetText("/cgi-bin/json", R"({"st": 1700000000})");
    auto t = MakeTestClient();
    t->session.ServerRoot = QString::fromStdString(server.Root()) + QStringLiteral("karuta/g1/");
    FetchServerDate(*t);
    QCOMPARE(t->session.ServerDate, QStringLiteral("2023/11/15"));
    QCOMPARE(server.Targets(), std::vector<std::string> { "/cgi-bin/json" });
}

void TimeServiceTest::serviceAddress_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("serverRoot");
    QTest::addColumn<QString>("url");
    QTest::newRow("configured wins") << "https://time.example.net/cgi-bin/json"
                                     << "https://karuta.example.org/g/"
                                     << "https://time.example.net/cgi-bin/json";
    QTest::newRow("scheme, host and port of the root") << ""
                                                       << "https://karuta.example.org:8443/groups/g1/"
                                                       << "https://karuta.example.org:8443/cgi-bin/json";
    QTest::newRow("no credentials travel along") << ""
                                                 << "http://user:secret@karuta.example.org/g1/"
                                                 << "http://karuta.example.org/cgi-bin/json";
    QTest::newRow("a root that is no URL gives none") << ""
                                                      << "not a url/"
                                                      << "";
    QTest::newRow("no root yet gives none") << ""
                                            << ""
                                            << "";
}

void TimeServiceTest::serviceAddress()
{
    QFETCH(QString, configured);
    QFETCH(QString, serverRoot);
    QFETCH(QString, url);
    auto t = MakeTestClient({ .client = { .timeServiceUrl = configured } });
    t->session.ServerRoot = serverRoot;
    QCOMPARE(TimeServiceUrl(*t), url);
}

QTEST_GUILESS_MAIN(TimeServiceTest)
#include "test_timeservice.moc"
