// A whole match of tsukikage-server over real HTTP on a clock the test
// steps, so nothing sleeps and every moment is the one the test names: the
// session opening, the go signal, every card's reading signal and, the lead
// later, its counter, claims and the take counter, member digits, the
// report, opponents and a stop with "nogo".

#include "support/GroupServerFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

using namespace std::chrono_literals;

QJsonObject State(const RunningServer& server)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(server.AdminGet("/state").body)).object();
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
        // A real match's pace; the stepped clock makes it take no time.
        options.pace = 12s;
        options.gap = 3s;
        options.openBefore = 2s;
        options.nearGo = 1s;
        options.leadIn = 3s;
        options.lead = 400ms;
        options.restartPulse = 500ms;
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
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    const auto options = FastOptions();
    RunningServer server(options, &clock);
    QVERIFY2(server.ok(), server.error().c_str());
    const RegistrationOutcome hanako = RegisterOver(server, QStringLiteral("はなこ"), "127.0.0.2");
    QCOMPARE(hanako.memberNumber, std::string("00001"));

    // Start in 3 s: the session opens openBefore earlier with its restart
    // signal, gives "neargo" nearGo before the start and "go" at it.
    QCOMPARE(server.Admin("/start?in=3").status, 200L);
    server.Advance(3s - options.openBefore - 1ms);
    QCOMPARE(server.Text("start.dat"), std::string("Off"));
    QCOMPARE(server.Text("/restart.dat"), std::string("0"));
    server.Advance(1ms);
    QCOMPARE(server.Text("start.dat"), std::string("Onn"));
    QCOMPARE(server.Text("/restart.dat"), std::string("1"));
    QCOMPARE(server.Text("001.txt"), std::string("wait"));
    QCOMPARE(server.Text("rmt01/count.php", "127.0.0.2"), std::string("1"));
    QVERIFY(server.Text("rmt01/count.dat").rfind("1,", 0) == 0);
    const std::string readingList = server.Text("saikoro2.txt");
    server.Advance(options.restartPulse);
    QCOMPARE(server.Text("/restart.dat"), std::string("0"));
    server.Advance(options.openBefore - options.restartPulse - options.nearGo);
    QCOMPARE(server.Text("001.txt"), std::string("neargo"));
    server.Advance(options.nearGo);
    QCOMPARE(server.Text("001.txt"), std::string("go"));
    QCOMPARE(server.Text("nbr.txt"), std::string("0"));
    // Before the first card a claim counts nothing.
    QCOMPARE(server.Text("busy2/count.php", "127.0.0.3"), std::string("0"));
    server.Advance(options.leadIn - 1ms);
    QCOMPARE(server.Text("busyvoice/count.dat"), std::string("no"));
    server.Advance(1ms);

    // Hanako takes the cards read 2nd, 5th and 44th; 127.0.0.3 claims them
    // a moment later; nobody takes the others, which run out of time.
    const std::set<int> hanakosCards { 2, 5, 44 };
    for (int ordinal = 1; ordinal <= 44; ++ordinal) {
        // The reading signal names the card's own recording ("1" for
        // rcod.mp3, N for rcodN.mp3) while the counter still shows the card
        // before: a client that reads the signal and then the counter
        // starts the reading before it shows the card.
        const std::string signal = std::to_string(CardOf(readingList, ordinal));
        QCOMPARE(server.Text("busyvoice/count.dat"), signal);
        QCOMPARE(server.Text("nbr.txt"), std::to_string(ordinal - 1));
        if (ordinal == 10) {
            // A claim before the counter moves is one more claim of the card
            // before (given up, so 1 already), never a take of this one.
            QCOMPARE(server.Text("busy2/count.php", "127.0.0.4"), std::string("2"));
        }
        server.Advance(options.lead - 1ms);
        QCOMPARE(server.Text("nbr.txt"), std::to_string(ordinal - 1));
        // Exactly the lead after the signal the counter moves; the card's
        // time runs from here. The counter never jumps.
        server.Advance(1ms);
        QCOMPARE(server.Text("nbr.txt"), std::to_string(ordinal));
        QCOMPARE(server.Text("busyvoice/count.dat"), signal);
        QCOMPARE(server.Text("busy2/count.dat"), std::string("0"));
        if (hanakosCards.count(ordinal)) {
            server.Advance(options.pace / 2);
            QCOMPARE(server.Text("busy2/count.php", "127.0.0.2"), std::string("1"));
            QCOMPARE(server.Text("busy2/count.php", "127.0.0.3"), std::string("2"));
            QCOMPARE(server.Text("busy2/count.dat"), std::string("2"));
            // The loser's digits are not a take's.
            SendMemberNumber(server, "00007", "127.0.0.3");
            SendMemberNumber(server, hanako.memberNumber, "127.0.0.2");
            // The reader falls silent once the card is taken.
            QCOMPARE(server.Text("busyvoice/count.dat"), std::string("no"));
            server.Advance(options.gap - 1ms);
        } else {
            // Nobody claimed it until the last moment of its time, counted
            // from the counter's move; then it is given up and every client
            // is told the card is gone.
            server.Advance(options.pace - 1ms);
            QCOMPARE(server.Text("busy2/count.dat"), std::string("0"));
            QCOMPARE(server.Text("busyvoice/count.dat"), signal);
            server.Advance(1ms);
            QCOMPARE(server.Text("busy2/count.dat"), std::string("1"));
            QCOMPARE(server.Text("busyvoice/count.dat"), std::string("no"));
            server.Advance(options.gap - 1ms);
        }
        // Silence for the whole gap; the next card's signal at its end.
        QCOMPARE(server.Text("busyvoice/count.dat"), std::string("no"));
        QCOMPARE(server.Text("nbr.txt"), std::to_string(ordinal));
        server.Advance(1ms);
    }
    QCOMPARE(server.Text("nbr.txt"), std::string("45"));
    QCOMPARE(server.Text("start.dat"), std::string("Off"));
    QCOMPARE(server.Text("busyvoice/count.dat"), std::string("no"));
    // A claim after the end counts on the last card and never wins.
    QCOMPARE(server.Text("busy2/count.php", "127.0.0.4"), std::string("3"));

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
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    auto options = FastOptions();
    options.opponents = { { "ツバメ", 5 }, { "フクロウ", 1 } };
    const auto play = [&](std::uint64_t seed) {
        options.seed = seed;
        RunningServer server(options, &clock);
        std::vector<std::pair<QString, int>> takes; // taker and ordinal, in order
        if (!server.ok() || server.Admin("/start?in=0").status != 200)
            return std::make_pair(takes, QStringList());
        // Card by card: every card takes its lead, its pace and the gap after it.
        server.Advance(options.leadIn + 44 * (options.lead + options.pace + options.gap));
        if (server.Text("nbr.txt") != "45")
            return std::make_pair(takes, QStringList());
        for (const auto& value : State(server)[QStringLiteral("takes")].toArray()) {
            const QJsonObject take = value.toObject();
            takes.emplace_back(take[QStringLiteral("by")].toString() == QLatin1String("opponent")
                    ? take[QStringLiteral("name")].toString()
                    : QString(),
                take[QStringLiteral("ordinal")].toInt());
        }
        return std::make_pair(takes, ReportRecords(server));
    };
    const auto [takes, records] = play(7);
    QCOMPARE(takes.size(), size_t(44));
    std::map<QString, int> counted;
    for (const auto& [by, ordinal] : takes)
        ++counted[by];
    // The strong one is quicker: it wins most cards.
    QVERIFY2(counted[QStringLiteral("ツバメ")] > counted[QStringLiteral("フクロウ")],
        QByteArray::number(counted[QStringLiteral("ツバメ")]) + " against "
            + QByteArray::number(counted[QStringLiteral("フクロウ")]));
    // The report lists both, most cards first, counts as two digits.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0],
        QString::asprintf("%02d", counted[QStringLiteral("ツバメ")]) + QStringLiteral("ツバメ（CPU）"));
    QCOMPARE(records[1],
        QString::asprintf("%02d", counted[QStringLiteral("フクロウ")]) + QStringLiteral("フクロウ（CPU）"));

    // The same seed plays the same match; another seed another one.
    QVERIFY(play(7).first == takes);
    QVERIFY(play(8).first != takes);
}

void TestServerMatch::stopSendsNogo()
{
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    auto options = FastOptions();
    RunningServer server(options, &clock);
    QVERIFY(server.ok());
    QCOMPARE(server.Admin("/start?in=0").status, 200L);
    server.Advance(options.leadIn + options.lead);
    QCOMPARE(server.Text("nbr.txt"), std::string("1"));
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
    // Nothing moves on after a stop, however long the clock runs.
    server.Advance(options.pace * 10);
    QCOMPARE(server.Text("nbr.txt"), std::string("2"));
    QCOMPARE(server.Text("001.txt"), std::string("nogo"));
}

QTEST_GUILESS_MAIN(TestServerMatch)
#include "test_server_match.moc"
