// A whole match of tsukikage-server over real HTTP at a fast pace: the
// session opening, the go signal, every card's counter and reading signal,
// claims and the take counter, member digits, the report, opponents and a
// stop with "nogo".

#include "support/GroupServerFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>
#include <thread>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

using namespace std::chrono_literals;

QJsonObject State(const RunningServer& server)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(server.Admin("/state").body)).object();
}

int CardOf(const std::string& readingList, int ordinal)
{
    return QString::fromStdString(readingList).split(QLatin1Char(','))[ordinal].toInt();
}

void SendMemberNumber(const RunningServer& server, const std::string& number, const std::string& source)
{
    for (int k = 1; k <= 5; ++k)
        server.Text("nicka/mbrnbr" + std::to_string(k) + "set" + number[k - 1] + ".php", source);
}

// Decoded report records, "v" + count + label each.
QStringList ReportRecords(const RunningServer& server)
{
    const QString report = DecodeServerText(QString::fromStdString(server.Text("report.txt")));
    QStringList records = report.split(QLatin1Char('v'));
    records.removeFirst(); // text before the first "v"
    return records;
}

} // namespace

class TestServerMatch : public QObject {
    Q_OBJECT

private slots:
    void init();
    void wholeMatch();
    void opponentsTakeCards();
    void stopSendsNogo();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    server::ServerOptions FastOptions() const
    {
        auto options = QuickServerOptions(dir_->filePath(QStringLiteral("members.sqlite")));
        options.pace = 300ms;
        options.gap = 60ms;
        options.openBefore = 400ms;
        options.nearGo = 150ms;
        options.leadIn = 100ms;
        options.restartPulse = 200ms;
        return options;
    }
};

void TestServerMatch::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestServerMatch::wholeMatch()
{
    auto options = FastOptions();
    options.pace = 500ms; // room for a slow test machine to claim in time
    // The session opens 1 s after the start command and its restart signal
    // stays up until the start: seconds, not milliseconds, for a slow machine
    // to see "Off", then "Onn" with the signal and "wait".
    options.openBefore = 2s;
    options.restartPulse = 2s;
    RunningServer server(options);
    QVERIFY2(server.ok(), server.error().c_str());
    const RegistrationOutcome hanako = RegisterOver(server, QStringLiteral("はなこ"), "127.0.0.2");
    QCOMPARE(hanako.memberNumber, std::string("00001"));

    QCOMPARE(server.Admin("/start?in=3").status, 200L);
    QCOMPARE(server.Text("start.dat"), std::string("Off"));
    // The session opens with the restart signal, then "neargo", then "go".
    QVERIFY(WaitForText(server, "start.dat", "Onn"));
    QCOMPARE(server.Text("/restart.dat"), std::string("1"));
    QCOMPARE(server.Text("001.txt"), std::string("wait"));
    QCOMPARE(server.Text("rmt01/count.php", "127.0.0.2"), std::string("1"));
    QVERIFY(server.Text("rmt01/count.dat").rfind("1,", 0) == 0);
    const std::string readingList = server.Text("saikoro2.txt");
    QVERIFY(WaitForText(server, "001.txt", "neargo"));
    QVERIFY(WaitForText(server, "001.txt", "go"));
    QCOMPARE(server.Text("nbr.txt"), std::string("0"));
    // Before the first card a claim counts nothing.
    QCOMPARE(server.Text("busy2/count.php", "127.0.0.3"), std::string("0"));

    // Hanako takes the cards read 2nd, 5th and 44th; 127.0.0.3 claims them
    // a moment later; nobody takes the others, which run out of time.
    const std::set<int> hanakosCards { 2, 5, 44 };
    std::map<int, std::string> readingSignals;
    int seen = 0;
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (seen < 44 && std::chrono::steady_clock::now() < limit) {
        const int counter = std::stoi(server.Text("nbr.txt"));
        if (counter <= seen) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        QCOMPARE(counter, seen + 1); // the counter never jumps
        seen = counter;
        const std::string signal = server.Text("busyvoice/count.dat");
        if (signal != "no")
            readingSignals[seen] = signal;
        else // a look after the card's time ran out (a stalled test machine)
            QVERIFY2(!hanakosCards.count(seen), std::to_string(seen).c_str());
        if (hanakosCards.count(seen)) {
            QCOMPARE(server.Text("busy2/count.php", "127.0.0.2"), std::string("1"));
            QCOMPARE(server.Text("busy2/count.php", "127.0.0.3"), std::string("2"));
            QCOMPARE(server.Text("busy2/count.dat"), std::string("2"));
            // The loser's digits are not a take's.
            SendMemberNumber(server, "00007", "127.0.0.3");
            SendMemberNumber(server, hanako.memberNumber, "127.0.0.2");
            // The reader falls silent once the card is taken.
            QVERIFY(WaitForText(server, "busyvoice/count.dat", "no", 2s));
        } else {
            // Nobody claimed it: 0, or already 1 if its time ran out before
            // this look (a slow machine).
            const std::string count = server.Text("busy2/count.dat");
            QVERIFY2(count == "0" || count == "1", (std::to_string(seen) + ": " + count).c_str());
            // Given up after the pace: every client is told the card is gone.
            QVERIFY(WaitForText(server, "busy2/count.dat", "1", 2s));
        }
    }
    QCOMPARE(seen, 44);
    QVERIFY(WaitForText(server, "nbr.txt", "45", 2s));
    QCOMPARE(server.Text("start.dat"), std::string("Off"));
    QCOMPARE(server.Text("busyvoice/count.dat"), std::string("no"));
    // A claim after the end counts on the last card and never wins.
    QCOMPARE(server.Text("busy2/count.php", "127.0.0.4"), std::string("3"));

    // Each card's reading signal names its own recording: "1" for
    // rcod.mp3, N for rcodN.mp3 (every card looked at while it was read).
    for (const auto& [ordinal, signal] : readingSignals)
        QCOMPARE(signal, std::to_string(CardOf(readingList, ordinal)));

    const QJsonArray takes = State(server)[QStringLiteral("takes")].toArray();
    QCOMPARE(takes.size(), 44);
    int byHanako = 0;
    for (const auto& value : takes) {
        const QJsonObject take = value.toObject();
        const int ordinal = take[QStringLiteral("ordinal")].toInt();
        QCOMPARE(take[QStringLiteral("card")].toInt(), CardOf(readingList, ordinal));
        if (hanakosCards.count(ordinal)) {
            QCOMPARE(take[QStringLiteral("by")].toString(), QStringLiteral("player"));
            QCOMPARE(take[QStringLiteral("member")].toString(), QStringLiteral("00001"));
            QCOMPARE(take[QStringLiteral("client")].toString(), QStringLiteral("127.0.0.2"));
            ++byHanako;
        } else {
            QCOMPARE(take[QStringLiteral("by")].toString(), QStringLiteral("nobody"));
        }
    }
    QCOMPARE(byHanako, 3);
    QCOMPARE(ReportRecords(server), QStringList { QStringLiteral("03はなこ") });
}

void TestServerMatch::opponentsTakeCards()
{
    auto options = FastOptions();
    options.pace = 250ms;
    options.opponents = { { "ツバメ", 5 }, { "フクロウ", 1 } };
    RunningServer server(options);
    QVERIFY(server.ok());
    QCOMPARE(server.Admin("/start?in=0").status, 200L);
    QVERIFY(WaitForText(server, "nbr.txt", "45", 60s));

    const QJsonObject state = State(server);
    std::map<QString, int> counted;
    int nobody = 0;
    for (const auto& value : state[QStringLiteral("takes")].toArray()) {
        const QJsonObject take = value.toObject();
        if (take[QStringLiteral("by")].toString() == QLatin1String("opponent"))
            ++counted[take[QStringLiteral("name")].toString()];
        else
            ++nobody;
    }
    QCOMPARE(counted[QStringLiteral("ツバメ")] + counted[QStringLiteral("フクロウ")] + nobody, 44);
    // The strong one is quicker: it wins most cards.
    QVERIFY2(counted[QStringLiteral("ツバメ")] > counted[QStringLiteral("フクロウ")],
        QByteArray::number(counted[QStringLiteral("ツバメ")]) + " against "
            + QByteArray::number(counted[QStringLiteral("フクロウ")]));
    // The report lists both, most cards first, counts as two digits.
    const QStringList records = ReportRecords(server);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0],
        QString::asprintf("%02d", counted[QStringLiteral("ツバメ")]) + QStringLiteral("ツバメ（CPU）"));
    QCOMPARE(records[1],
        QString::asprintf("%02d", counted[QStringLiteral("フクロウ")]) + QStringLiteral("フクロウ（CPU）"));
}

void TestServerMatch::stopSendsNogo()
{
    auto options = FastOptions();
    options.pace = 5s; // nobody takes a card before the stop
    RunningServer server(options);
    QVERIFY(server.ok());
    QCOMPARE(server.Admin("/start?in=0").status, 200L);
    QVERIFY(WaitForText(server, "nbr.txt", "1"));
    QCOMPARE(server.Admin("/stop").status, 200L);
    QCOMPARE(server.Text("001.txt"), std::string("nogo"));
    // Clients waiting for the next card see the counter move and then "nogo".
    QCOMPARE(server.Text("nbr.txt"), std::string("2"));
    QCOMPARE(server.Text("start.dat"), std::string("Off"));
    QCOMPARE(server.Text("busyvoice/count.dat"), std::string("no"));
    // A claim after the stop wins nothing and counts nothing.
    QCOMPARE(server.Text("busy2/count.php"), std::string("0"));
    QCOMPARE(server.Text("busy2/count.dat"), std::string("0"));
    QCOMPARE(State(server)[QStringLiteral("takes")].toArray().size(), 0);
    std::this_thread::sleep_for(300ms);
    QCOMPARE(server.Text("nbr.txt"), std::string("2"));
    QCOMPARE(server.Text("001.txt"), std::string("nogo"));
}

QTEST_GUILESS_MAIN(TestServerMatch)
#include "test_server_match.moc"
