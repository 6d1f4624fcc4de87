// The facts the client, the preparer and the group server share: every path
// the client asks is one the server routes, and the three hold a group key
// to one rule.
#include "core/Client.h"
#include "core/Protocol.h"
#include "net/Fetch.h"
#include "net/TimeService.h"
#include "server/base/Options.h"
#include "support/FakeClock.h"
#include "support/FetchCatalogue.h"
#include "support/GroupServerFixture.h"
#include "support/HttpProbe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

// The client's HTTP through the test's probe, which sees each answer's
// status: to the client any status is an answer, so only here does a
// "404 Not Found" show.
class StatusRecordingHttp final : public Http {
public:
    std::optional<std::string> Get(const std::string& url) override
    {
        HttpAnswer answer = HttpGet(url);
        asked.emplace_back(url, answer.status);
        if (answer.status == 0)
            return std::nullopt;
        return std::move(answer.body);
    }

    bool Download(const std::string& url, const std::string& path) override
    {
        const HttpAnswer answer = HttpGet(url);
        asked.emplace_back(url, answer.status);
        std::ofstream(path, std::ios::binary) << answer.body;
        return answer.status != 0;
    }

    // Plain HTTP only: there is no certificate to verify.
    bool TrustAlso(const std::string&) override { return false; }

    std::vector<std::pair<std::string, long>> asked; // URL and status, in order
};

// The operations of the fetch layer that ask no path of their own (the
// building blocks) or whose address this test asks by hand.
const std::set<QString> kNotInTheCatalogue = { "HttpGetText", "DownloadToFile", "FetchAnswer", "FetchText",
    "FetchRelativeRetrying", "DownloadSharedImage", "ReadingAudioUrl" };

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int RunPreparer(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(TSUKIKAGE_BINARY_DIR "/tsukikage-prepare-state"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace

class ProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void catalogueHoldsEveryRequest();
    void serverRoutesEveryClientPath();
    void groupKeyRule_data();
    void groupKeyRule();
};

// Every operation that Fetch.h declares with a Client is in the catalogue
// table (or asked by hand below), so the routing check sees each path.
void ProtocolTest::catalogueHoldsEveryRequest()
{
    QFile header(QStringLiteral(TSUKIKAGE_SOURCE_DIR "/src/net/Fetch.h"));
    QVERIFY(header.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(header.readAll());
    std::set<QString> inTable;
    for (const CatalogueEntry& entry : kCatalogue)
        inTable.insert(QString::fromLatin1(entry.name));
    static const QRegularExpression declaration(QStringLiteral(R"(\b(\w+)\((?:const )?Client& c\b)"));
    QStringList missing;
    int declared = 0;
    for (auto match = declaration.globalMatch(text); match.hasNext();) {
        const QString name = match.next().captured(1);
        ++declared;
        if (!inTable.count(name) && !kNotInTheCatalogue.count(name))
            missing << name;
    }
    QVERIFY2(declared >= int(std::size(kCatalogue)), "Fetch.h was not read as expected");
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

// The client's requests as they go out, each asked of the real group server:
// every one is routed (200), none falls through to "Not Found".
void ProtocolTest::serverRoutesEveryClientPath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The assets a group puts up: readings of the first, a middle and the
    // last card, and a shared picture.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("assets/freeOne")));
    const QString assets = dir.filePath(QStringLiteral("assets"));
    const QString recordings[] = { QLatin1String(paths::kRecording) + QLatin1String(paths::kRecordingType),
        QLatin1String(paths::kRecording) + QStringLiteral("12") + QLatin1String(paths::kRecordingType),
        QLatin1String(paths::kRecording) + QString::number(kCardCount)
            + QLatin1String(paths::kRecordingType) };
    for (const QString& file : recordings)
        QVERIFY(WriteFile(assets + QStringLiteral("/freeOne/") + file, "ID3"));
    QVERIFY(WriteFile(assets + QStringLiteral("/freeOne/") + QLatin1String(paths::kSharedPicture)
            + QStringLiteral("club1") + QLatin1String(paths::kSharedPictureType),
        "\xff\xd8\xff\xd9"));

    server::ServerOptions options = QuickServerOptions(dir.filePath(QStringLiteral("members.sqlite")));
    options.assetsDir = assets.toStdString();
    RunningServer server(options);
    QVERIFY2(server.ok(), server.error().c_str());

    Platform platform;
    auto http = std::make_unique<StatusRecordingHttp>();
    StatusRecordingHttp& recorder = *http;
    platform.http = std::move(http);
    platform.clock = std::make_unique<FakeClock>();
    Client c(std::move(platform));
    c.session.ServerRoot = QString::fromStdString(server.Url(""));
    c.session.GroupId = QString::fromStdString(options.group);

    const auto expectRouted = [&](const QString& what) {
        QVERIFY2(!recorder.asked.empty(), qPrintable(what + QStringLiteral(": nothing asked")));
        for (const auto& [url, status] : recorder.asked) {
            QVERIFY2(status == 200,
                qPrintable(QStringLiteral("%1 asked %2: status %3")
                               .arg(what, QString::fromStdString(url))
                               .arg(status)));
        }
        recorder.asked.clear();
    };

    for (const CatalogueEntry& entry : kCatalogue) {
        entry.fetch(c);
        expectRouted(QString::fromLatin1(entry.name));
    }
    // The explanations of the first and the last card, and every nickname
    // symbol and member digit at the ends of their ranges.
    FetchCardExplanation(c, 1);
    FetchCardExplanation(c, kCardCount);
    expectRouted(QStringLiteral("FetchCardExplanation"));
    SetNicknameSlot(c, 1, QStringLiteral("01"));
    SetNicknameSlot(c, kNicknamePositions, QString::number(kNicknameSymbolCount));
    ClearNicknameSlot(c, kNicknamePositions);
    expectRouted(QStringLiteral("SetNicknameSlot"));
    SendMemberDigit(c, 1, QStringLiteral("0"));
    SendMemberDigit(c, kMemberNumberDigits, QStringLiteral("9"));
    expectRouted(QStringLiteral("SendMemberDigit"));

    // The shared picture (its query with a blank, as the client sends it),
    // the readings the media player streams and the time service.
    QVERIFY(
        DownloadSharedImage(c, QStringLiteral("club1"), QStringLiteral("t=1 2"), dir.filePath("imgx.jpg")));
    expectRouted(QStringLiteral("DownloadSharedImage"));
    for (const QString& file : recordings)
        c.http().Get(ReadingAudioUrl(c, file).toStdString());
    expectRouted(QStringLiteral("ReadingAudioUrl"));
    c.http().Get(TimeServiceUrl(c).toStdString());
    expectRouted(QStringLiteral("TimeServiceUrl"));

    // The check can fail: a path the server does not know is "Not Found".
    FetchAnswer(c, QStringLiteral("saikoro3.txt"));
    QCOMPARE(recorder.asked.size(), size_t(1));
    QCOMPARE(recorder.asked.front().second, 404L);
}

void ProtocolTest::groupKeyRule_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("letters") << "demo" << true;
    QTest::newRow("letters and digits") << "kyoto01" << true;
    QTest::newRow("dot, underscore, hyphen") << "a.b_c-D" << true;
    QTest::newRow("55 characters") << QString(55, u'k') << true;
    QTest::newRow("56 characters") << QString(56, u'k') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("the folder itself") << "." << false;
    QTest::newRow("the parent folder") << ".." << false;
    QTest::newRow("tilde") << "a~b" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("query") << "a?b" << false;
    QTest::newRow("escape") << "a%2Fb" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("not ASCII") << QStringLiteral("京都") << false;
}

// The rule, the server's --group and the preparer's --group take exactly
// the same keys.
void ProtocolTest::groupKeyRule()
{
    QFETCH(QString, key);
    QFETCH(bool, accepted);
    const std::string bytes = key.toStdString();

    QCOMPARE(IsGroupKey(bytes), accepted);

    const server::ParseResult parsed = server::ParseServerOptions({ "--group", bytes });
    QVERIFY2(bool(parsed.options) == accepted, parsed.error.c_str());
    if (!accepted)
        QVERIFY2(parsed.error.find("bad --group") == 0, parsed.error.c_str());

    QTemporaryDir dir;
    const QString file = dir.filePath(QLatin1String(kStateFileName));
    const int status = RunPreparer({ QStringLiteral("--server-root"),
        QStringLiteral("http://example.org/karuta/"), QStringLiteral("--group"), key, file });
    QCOMPARE(status, accepted ? 0 : 2);
    QCOMPARE(QFile::exists(file), accepted);
}

QTEST_GUILESS_MAIN(ProtocolTest)
#include "test_protocol.moc"
