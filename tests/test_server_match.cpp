// A whole match of tsukikage-server over real HTTP on a clock the test
// steps, so nothing sleeps and every moment is the one the test names: the
// session opening, the go signal, every card's reading signal and, the lead
// later, its counter, claims and the take counter, member digits, the
// report, opponents and a stop with "nogo".

#include "core/ReportRows.h"
#include "server/store/Database.h"
#include "server/store/GroupStore.h"
#include "support/GroupServerFixture.h"
#include "support/ServerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

using namespace std::chrono_literals;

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
    void paceWaitsForPlayers();
    void claimOneCardBehind();
    void keptAliveConnectionSeesEveryMove();
    void playersOfOneClubBehindAProxy();
    void nicknamesTheReportCanCarry();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    server::ServerOptions FastOptions() const
    {
        auto options = QuickServerOptions(dir_->filePath(QStringLiteral("members.sqlite")));
        // A real match's pace; the stepped clock makes it take no time.
        options.timing.pace = 12s;
        options.timing.gap = 3s;
        options.timing.openBefore = 2s;
        options.timing.nearGo = 1s;
        options.timing.leadIn = 3s;
        options.timing.lead = 400ms;
        options.timing.restartPulse = 500ms;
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
    server.Advance(3s - options.timing.openBefore - 1ms);
    QCOMPARE(server.Text("start.dat"), std::string("Off"));
    QCOMPARE(server.Text("/restart.dat"), std::string("0"));
    server.Advance(1ms);
    QCOMPARE(server.Text("start.dat"), std::string("Onn"));
    QCOMPARE(server.Text("/restart.dat"), std::string("1"));
    QCOMPARE(server.Text("001.txt"), std::string("wait"));
    QCOMPARE(server.Text("rmt01/count.php", "127.0.0.2"), std::string("1"));
    QVERIFY(server.Text("rmt01/count.dat").rfind("1,", 0) == 0);
    const std::string readingList = server.Text("saikoro2.txt");
    server.Advance(options.timing.restartPulse);
    QCOMPARE(server.Text("/restart.dat"), std::string("0"));
    server.Advance(options.timing.openBefore - options.timing.restartPulse - options.timing.nearGo);
    QCOMPARE(server.Text("001.txt"), std::string("neargo"));
    server.Advance(options.timing.nearGo);
    QCOMPARE(server.Text("001.txt"), std::string("go"));
    QCOMPARE(server.Text("nbr.txt"), std::string("0"));
    // Before the first card a claim counts nothing.
    QCOMPARE(server.Text("busy2/count.php", "127.0.0.3"), std::string("0"));
    server.Advance(options.timing.leadIn - 1ms);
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
            QCOMPARE(server.Text("nbr.txt", "127.0.0.4"), std::string("9"));
            QCOMPARE(server.Text("busy2/count.php", "127.0.0.4"), std::string("2"));
        }
        server.Advance(options.timing.lead - 1ms);
        QCOMPARE(server.Text("nbr.txt"), std::to_string(ordinal - 1));
        // Exactly the lead after the signal the counter moves; the card's
        // time runs from here. The counter never jumps.
        server.Advance(1ms);
        QCOMPARE(server.Text("nbr.txt"), std::to_string(ordinal));
        QCOMPARE(server.Text("busyvoice/count.dat"), signal);
        QCOMPARE(server.Text("busy2/count.dat"), std::string("0"));
        if (hanakosCards.count(ordinal)) {
            // Both were shown the card, as a client is by the counter it
            // reads; then Hanako claims it first.
            QCOMPARE(server.Text("nbr.txt", "127.0.0.2"), std::to_string(ordinal));
            QCOMPARE(server.Text("nbr.txt", "127.0.0.3"), std::to_string(ordinal));
            server.Advance(options.timing.pace / 2);
            QCOMPARE(server.Text("busy2/count.php", "127.0.0.2"), std::string("1"));
            QCOMPARE(server.Text("busy2/count.php", "127.0.0.3"), std::string("2"));
            QCOMPARE(server.Text("busy2/count.dat"), std::string("2"));
            // The loser's digits are not a take's.
            SendMemberNumber(server, "00007", "127.0.0.3");
            SendMemberNumber(server, hanako.memberNumber, "127.0.0.2");
            // The reader falls silent once the card is taken.
            QCOMPARE(server.Text("busyvoice/count.dat"), std::string("no"));
            // Both come back to wait for the next card.
            QCOMPARE(server.Text("nbr.txt", "127.0.0.2"), std::to_string(ordinal));
            QCOMPARE(server.Text("nbr.txt", "127.0.0.3"), std::to_string(ordinal));
            server.Advance(options.timing.gap - 1ms);
        } else {
            // Nobody claimed it until the last moment of its time, counted
            // from the counter's move; then it is given up and every client
            // is told the card is gone.
            server.Advance(options.timing.pace - 1ms);
            QCOMPARE(server.Text("busy2/count.dat"), std::string("0"));
            QCOMPARE(server.Text("busyvoice/count.dat"), signal);
            server.Advance(1ms);
            QCOMPARE(server.Text("busy2/count.dat"), std::string("1"));
            QCOMPARE(server.Text("busyvoice/count.dat"), std::string("no"));
            server.Advance(options.timing.gap - 1ms);
        }
        // Silence for the whole gap; the next card's signal at its end.
        QCOMPARE(server.Text("busyvoice/count.dat"), std::string("no"));
        QCOMPARE(server.Text("nbr.txt"), std::to_string(ordinal));
        server.Advance(1ms);
    }
    QCOMPARE(server.Text("nbr.txt"), std::string("45"));
    QCOMPARE(server.Text("start.dat"), std::string("Off"));
    QCOMPARE(server.Text("busyvoice/count.dat"), std::string("no"));
    // A claim after the end is for a card over: it never wins.
    QCOMPARE(server.Text("busy2/count.php", "127.0.0.4"), std::string("2"));

    const QJsonArray takes = server.State()[QStringLiteral("takes")].toArray();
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
        server.Advance(
            options.timing.leadIn + 44 * (options.timing.lead + options.timing.pace + options.timing.gap));
        if (server.Text("nbr.txt") != "45")
            return std::make_pair(takes, QStringList());
        for (const auto& value : server.State()[QStringLiteral("takes")].toArray()) {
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
    server.Advance(options.timing.leadIn + options.timing.lead);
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
    QCOMPARE(server.State()[QStringLiteral("takes")].toArray().size(), 0);
    // Nothing moves on after a stop, however long the clock runs.
    server.Advance(options.timing.pace * 10);
    QCOMPARE(server.Text("nbr.txt"), std::string("2"));
    QCOMPARE(server.Text("001.txt"), std::string("nogo"));
}

// The next card waits for the players still finishing the last one: one
// slow to come back to its reading loop holds it until it does; one that
// never comes back holds it until the cap, once, and not the card after.
void TestServerMatch::paceWaitsForPlayers()
{
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    auto options = FastOptions();
    std::mutex logMutex;
    QStringList log;
    options.eventLog = [&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log << QString::fromStdString(line);
    };
    RunningServer server(options, &clock);
    QVERIFY(server.ok());
    const std::string quick = "127.0.0.2";
    const std::string slow = "127.0.0.3";
    const auto signal = [&] { return server.Text("busyvoice/count.dat"); };
    const auto counter = [&](const std::string& player) { return server.Text("nbr.txt", player); };
    const auto lastLine = [&] {
        std::lock_guard lock(logMutex);
        return log.isEmpty() ? QString() : log.last();
    };
    QCOMPARE(server.Admin("/start?in=0").status, 200L);
    server.Advance(options.timing.leadIn + options.timing.lead);
    const std::string readingList = server.Text("saikoro2.txt");
    QCOMPARE(counter(quick), std::string("1"));
    QCOMPARE(counter(slow), std::string("1"));

    // Card 1: the quick player takes it and is back at once; the slow one
    // reads the take and comes back 1.2 s after the gap.
    server.Advance(1s);
    QCOMPARE(server.Text("busy2/count.php", quick), std::string("1"));
    QCOMPARE(counter(quick), std::string("1"));
    QCOMPARE(server.Text("busy2/count.dat", slow), std::string("1"));
    server.Advance(options.timing.gap);
    QCOMPARE(signal(), std::string("no"));
    server.Advance(1200ms);
    QCOMPARE(signal(), std::string("no"));
    QCOMPARE(counter(slow), std::string("1"));
    server.Advance(0ms);
    QCOMPARE(signal(), std::to_string(CardOf(readingList, 2)));
    QVERIFY2(lastLine().endsWith(QStringLiteral("card=2 signal=%1 held=1200ms").arg(CardOf(readingList, 2))),
        qPrintable(lastLine()));

    // Card 2: nobody takes it. The slow player polls its take count until a
    // second before the card is given up, and then is heard from no more.
    server.Advance(options.timing.lead);
    QCOMPARE(counter(quick), std::string("2"));
    QCOMPARE(counter(slow), std::string("2"));
    server.Advance(options.timing.pace - 1s);
    QCOMPARE(server.Text("busy2/count.dat", slow), std::string("0"));
    server.Advance(1s);
    QCOMPARE(server.Text("busy2/count.dat", quick), std::string("1"));
    QCOMPARE(counter(quick), std::string("2"));
    // The next card waits for it the whole cap, 3 s beyond the gap.
    server.Advance(options.timing.gap + server::Match::kHoldBeyondGap - 1ms);
    QCOMPARE(signal(), std::string("no"));
    server.Advance(1ms);
    QCOMPARE(signal(), std::to_string(CardOf(readingList, 3)));
    QVERIFY2(lastLine().endsWith(QStringLiteral("held=3000ms excused=1")), qPrintable(lastLine()));

    // Card 3 is taken; the card after it comes at the gap: the player that
    // went quiet holds nobody again.
    server.Advance(options.timing.lead);
    QCOMPARE(counter(quick), std::string("3"));
    QCOMPARE(server.Text("busy2/count.php", quick), std::string("1"));
    QCOMPARE(counter(quick), std::string("3"));
    server.Advance(options.timing.gap - 1ms);
    QCOMPARE(signal(), std::string("no"));
    server.Advance(1ms);
    QCOMPARE(signal(), std::to_string(CardOf(readingList, 4)));
    QVERIFY2(!lastLine().contains(QLatin1String("held")), qPrintable(lastLine()));

    // The organiser sees who the match waits for and who it has stopped
    // waiting for.
    std::map<QString, QJsonObject> players;
    for (const auto& value : server.State()[QStringLiteral("players")].toArray())
        players[value.toObject()[QStringLiteral("connection")].toString().section(QLatin1Char(':'), 0, 0)]
            = value.toObject();
    QCOMPARE(players.size(), size_t(2));
    QCOMPARE(players[QString::fromStdString(slow)][QStringLiteral("excused")].toBool(), true);
    QCOMPARE(players[QString::fromStdString(slow)][QStringLiteral("counter")].toInt(), 2);
    QCOMPARE(players[QString::fromStdString(quick)][QStringLiteral("excused")].toBool(), false);
    QCOMPARE(players[QString::fromStdString(quick)][QStringLiteral("back")].toBool(), true);

    // Running its loop again (it asks for the counter, though card 4 is
    // over by then), it is waited for again.
    server.Advance(options.timing.lead);
    QCOMPARE(counter(quick), std::string("4"));
    QCOMPARE(server.Text("busy2/count.php", quick), std::string("1"));
    QCOMPARE(counter(quick), std::string("4"));
    QCOMPARE(counter(slow), std::string("4"));
    server.Advance(options.timing.gap + 500ms);
    QCOMPARE(signal(), std::string("no"));
    QCOMPARE(server.Text("busy2/count.dat", slow), std::string("1"));
    QCOMPARE(counter(slow), std::string("4"));
    server.Advance(0ms);
    QCOMPARE(signal(), std::to_string(CardOf(readingList, 5)));
}

// A player one card behind presses the card it still shows: the server has
// gone on to the next card, and the press is neither a take nor a fault of
// it. The player who was shown the card takes it.
void TestServerMatch::claimOneCardBehind()
{
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    auto options = FastOptions();
    RunningServer server(options, &clock);
    QVERIFY(server.ok());
    const std::string ahead = "127.0.0.2";
    const std::string behind = "127.0.0.3";
    QCOMPARE(server.Admin("/start?in=0").status, 200L);
    server.Advance(options.timing.leadIn + options.timing.lead);
    QCOMPARE(server.Text("nbr.txt", ahead), std::string("1"));
    QCOMPARE(server.Text("nbr.txt", behind), std::string("1"));
    server.Advance(1s);
    QCOMPARE(server.Text("busy2/count.php", ahead), std::string("1"));
    QCOMPARE(server.Text("nbr.txt", ahead), std::string("1"));
    // The other player's link stalls: the match waits for it up to the cap
    // and goes on to card 2.
    server.Advance(options.timing.gap + server::Match::kHoldBeyondGap + options.timing.lead);
    QCOMPARE(server.Text("nbr.txt", ahead), std::string("2"));
    QCOMPARE(server.Text("busy2/count.dat", ahead), std::string("0"));

    // Its press on card 1 arrives now: it is told someone else was first
    // (card 1 is over), and card 2 is still untaken.
    QCOMPARE(server.Text("busy2/count.php", behind), std::to_string(server::Match::kOtherWasFirst));
    QCOMPARE(server.Text("busy2/count.dat", ahead), std::string("0"));
    // Its poll of the take count says its card is over.
    QCOMPARE(server.Text("busy2/count.dat", behind), std::string("1"));
    QCOMPARE(server.Text("busy2/count.php", ahead), std::string("1"));

    const QJsonArray takes = server.State()[QStringLiteral("takes")].toArray();
    QCOMPARE(takes.size(), 2);
    for (const auto& value : takes) {
        const QJsonObject take = value.toObject();
        QCOMPARE(take[QStringLiteral("by")].toString(), QStringLiteral("player"));
        QCOMPARE(take[QStringLiteral("client")].toString(), QString::fromStdString(ahead));
    }
    // The stale press is no fault of card 2 either.
    const auto recorded = server.get().match().Takes();
    QCOMPARE(recorded[1].ordinal, 2);
    QCOMPARE(recorded[1].faults, 0);
}

// A player polling on one kept-alive connection is answered from what that
// connection last learned of the match whenever nothing has changed since.
// It must still read every move at the moment it happens: each counter, a
// take by another player, the stop. Polled every 10 ms through a match
// whose cards come quicker than the glance's own refresh, its answers
// equal the match's own at every step.
void TestServerMatch::keptAliveConnectionSeesEveryMove()
{
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    auto options = FastOptions();
    options.timing.pace = 1s;
    options.timing.gap = 700ms;
    options.timing.lead = 100ms;
    RunningServer server(options, &clock);
    QVERIFY(server.ok());
    RawConnection kept(server.get().PlayersPort(), "127.0.0.2");
    QVERIFY(kept.ok());
    const auto ask = [&](const std::string& path) {
        if (!kept.Send(Poll(path)))
            return std::string("(not sent)");
        const std::string answer = kept.ReadAnswer();
        const size_t body = answer.find("\r\n\r\n");
        return body == std::string::npos ? answer : answer.substr(body + 4);
    };
    const std::string other = "127.0.0.3";
    server::Match& match = server.get().match();
    QCOMPARE(server.Admin("/start?in=0").status, 200L);

    std::string keptName;
    std::vector<int> countersRead;
    int otherShown = 0;
    auto otherShownAt = clock.Now();
    bool stopped = false;
    for (int step = 0; step < 20000 && match.CurrentPhase() != server::Match::Phase::Stopped; ++step) {
        // The other player acts before or after the kept one, in turn.
        const auto otherTurn = [&] {
            const int counter = std::stoi(server.Text("nbr.txt", other));
            if (counter != otherShown) {
                otherShown = counter;
                otherShownAt = clock.Now();
            }
            // It takes two cards of every three, 300 ms after it sees them.
            if (counter >= 1 && counter <= 44 && counter % 3 != 0 && clock.Now() - otherShownAt == 300ms)
                server.Text("busy2/count.php", other);
        };
        if (step % 2 == 0)
            otherTurn();
        const std::string counter = ask("nbr.txt");
        QCOMPARE(counter, std::to_string(match.Ordinal()));
        if (keptName.empty()) {
            for (const auto& [connection, view] : match.Views())
                if (view.address == "127.0.0.2")
                    keptName = connection;
            QVERIFY(!keptName.empty());
        }
        if (countersRead.empty() || countersRead.back() != std::stoi(counter))
            countersRead.push_back(std::stoi(counter));
        if (step % 2 == 1)
            otherTurn();
        QCOMPARE(ask("busy2/count.dat"), match.TakeCountText(keptName));
        QCOMPARE(ask("nbr.txt"), std::to_string(match.Ordinal()));
        // The organiser stops the match during card 30.
        if (!stopped && match.Ordinal() == 30 && match.CardInPlay() != 0) {
            QCOMPARE(server.Admin("/stop").status, 200L);
            stopped = true;
            QCOMPARE(ask("nbr.txt"), std::string("31"));
            countersRead.push_back(31);
            QCOMPARE(ask("busy2/count.dat"), match.TakeCountText(keptName));
        }
        server.Advance(10ms);
    }
    QVERIFY(stopped);
    // It read every counter in turn, and the one the stop moved to.
    std::vector<int> expected(32);
    std::iota(expected.begin(), expected.end(), 0);
    QCOMPARE(countersRead, expected);
    // The other player took its cards (two of every three before card 30),
    // so the kept connection read takes, not only zeros.
    const auto takes = match.Takes();
    QCOMPARE(static_cast<int>(std::count_if(takes.begin(), takes.end(),
                 [](const server::Take& take) { return take.by == server::Take::By::Player; })),
        20);
}

// Behind the reverse proxy on the server's machine the players are told
// apart by the address and port the proxy names (X-Forwarded-For and
// X-Real-Port): two players of a club behind one public address each have
// their own view of the match. Without a port the proxy's requests of one
// address share one.
void TestServerMatch::playersOfOneClubBehindAProxy()
{
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    auto options = FastOptions();
    options.forwardedFor = true;
    RunningServer server(options, &clock);
    QVERIFY(server.ok());
    const auto get = [&server](const std::string& path, const std::string& port) {
        std::string header = "X-Forwarded-For: 203.0.113.7";
        if (!port.empty())
            header += "\nX-Real-Port: " + port;
        return HttpRequest("GET", server.Url(path), {}, "127.0.0.1", header).body;
    };
    QCOMPARE(server.Admin("/start?in=0").status, 200L);
    server.Advance(options.timing.leadIn);
    // Both players of the club wait for the first card.
    QCOMPARE(get("nbr.txt", "40001"), std::string("0"));
    QCOMPARE(get("nbr.txt", "40002"), std::string("0"));
    server.Advance(options.timing.lead);
    // The first sees card 1; the second is still a card behind and presses
    // the card it shows: a press for no card in play.
    QCOMPARE(get("nbr.txt", "40001"), std::string("1"));
    QCOMPARE(get("busy2/count.php", "40002"), std::to_string(server::Match::kOtherWasFirst));
    std::set<QString> connections;
    for (const auto& value : server.State()[QStringLiteral("players")].toArray())
        connections.insert(value.toObject()[QStringLiteral("connection")].toString());
    QCOMPARE(connections,
        (std::set<QString> { QStringLiteral("203.0.113.7:40001"), QStringLiteral("203.0.113.7:40002") }));
    QCOMPARE(server.State()[QStringLiteral("takes")].toArray().size(), 0);
    // The first player's client lost its connection (the proxy reloaded)
    // and claims over a new one: it was shown card 1 from this address, so
    // the claim counts.
    QCOMPARE(get("busy2/count.php", "40003"), std::string("1"));
    const QJsonArray takes = server.State()[QStringLiteral("takes")].toArray();
    QCOMPARE(takes.size(), 1);
    QCOMPARE(takes[0].toObject()[QStringLiteral("client")].toString(), QStringLiteral("203.0.113.7"));

    // A proxy that names no port: the address alone.
    QCOMPARE(get("nbr.txt", ""), std::string("1"));
    QCOMPARE(get("nbr.txt", "not a port"), std::string("1"));
    connections.clear();
    for (const auto& value : server.State()[QStringLiteral("players")].toArray())
        connections.insert(value.toObject()[QStringLiteral("connection")].toString());
    QCOMPARE(connections,
        (std::set<QString> { QStringLiteral("203.0.113.7"), QStringLiteral("203.0.113.7:40001"),
            QStringLiteral("203.0.113.7:40002") }));
}

// Nicknames through the players' port, and the real report read by the
// client's own parser: a name holding a separator of the report, or one
// that reads as the report's own words, is refused as a taken one; a name
// stored before that rule goes into the report with a substitute, which
// the organiser sees beside it; the player's own row is found.
void TestServerMatch::nicknamesTheReportCanCarry()
{
    const QString database = dir_->filePath(QStringLiteral("members.sqlite"));
    {
        // A member registered before such names were refused.
        std::string error;
        auto file = server::Database::Open(database.toStdString(), 5s, error);
        QVERIFY2(file, error.c_str());
        server::GroupStore store(*file);
        std::promise<int> number;
        store.AddMember(EncodeServerText(QStringLiteral("Evav99FAKE")).toStdString(),
            [&number](const server::GroupStore::Added& added) { number.set_value(added.number); });
        QCOMPARE(number.get_future().get(), 1);
    }
    server::SteppedServerClock clock(std::chrono::system_clock::now());
    auto options = FastOptions();
    RunningServer server(options, &clock);
    QVERIFY(server.ok());

    struct Name {
        QString name;
        bool registered;
    };
    const Name names[] = {
        { QStringLiteral("Evav99FAKE"), false }, // "v" opens a record
        { QStringLiteral("a,b"), false }, // a comma parts the list's fields
        { QStringLiteral("say\"hi\""), false }, // so does a double quote
        { QStringLiteral("名無し"), false }, // a take whose player is unknown
        { QStringLiteral("名 無し"), false },
        { QStringLiteral("太郎（CPU）"), false }, // a simulated player
        { QStringLiteral("太郎(CPU)"), false },
        { QStringLiteral("太郎（ｃｐｕ）"), false },
        { QStringLiteral("花子（模擬）"), false },
        { QStringLiteral("Eva"), false }, // "E" and "a" in the client's list
        { QStringLiteral("Emi"), true },
        { QStringLiteral("Taro"), true },
        { QStringLiteral("Taro2"), true },
        { QStringLiteral("VIP"), true }, // only the lower-case v parts a report
        { QStringLiteral("CPU好き"), true },
    };
    std::map<QString, std::string> numbers;
    int source = 10;
    for (const Name& name : names) {
        const RegistrationOutcome outcome
            = RegisterOver(server, name.name, "127.0.0." + std::to_string(source++));
        QVERIFY2(outcome.checked && !outcome.busy, qPrintable(name.name));
        // Refused as the client understands it: "taken".
        QVERIFY2(outcome.taken == !name.registered, qPrintable(name.name));
        if (name.registered)
            numbers[name.name] = outcome.memberNumber;
    }
    numbers[QStringLiteral("Evav99FAKE")] = "00001";

    // A match: Taro2 takes 4 cards, Taro 3, the old member 2, Emi 1. Each
    // taker reads the counter, claims, sends its number and comes back.
    const std::vector<QString> takers { QStringLiteral("Taro2"), QStringLiteral("Taro"),
        QStringLiteral("Taro2"), QStringLiteral("Evav99FAKE"), QStringLiteral("Taro"),
        QStringLiteral("Taro2"), QStringLiteral("Emi"), QStringLiteral("Taro"), QStringLiteral("Evav99FAKE"),
        QStringLiteral("Taro2") };
    std::map<QString, std::string> sourceOf;
    for (const auto& [name, number] : numbers)
        sourceOf[name] = "127.0.1." + std::to_string(sourceOf.size() + 1);
    QCOMPARE(server.Admin("/start?in=0").status, 200L);
    server.Advance(options.timing.leadIn);
    for (size_t k = 0; k < takers.size(); ++k) {
        server.Advance(options.timing.lead);
        const std::string& from = sourceOf[takers[k]];
        QCOMPARE(server.Text("nbr.txt", from), std::to_string(k + 1));
        QCOMPARE(server.Text("busy2/count.php", from), std::string("1"));
        SendMemberNumber(server, numbers[takers[k]], from);
        QCOMPARE(server.Text("nbr.txt", from), std::to_string(k + 1));
        server.Advance(options.timing.gap);
    }

    // The report as the client reads it: one row per player, the old name
    // with a full-width "ｖ", nothing split.
    const QString report = DecodeServerText(QString::fromStdString(server.Text("report.txt")));
    QCOMPARE(ReportRows(report, QString()),
        (QStringList { QStringLiteral("95Taro2  04枚"), QStringLiteral("96Taro  03枚"),
            QStringLiteral("97Eｖaｖ99FAKE  02枚"), QStringLiteral("98Emi  01枚") }));
    // Each player's own row: the one that is its name.
    for (const auto& [player, own, takes, rank] : { std::tuple { "Taro", "96Taro  03枚", 3, 2 },
             std::tuple { "Emi", "98Emi  01枚", 1, 4 }, std::tuple { "Taro2", "95Taro2  04枚", 4, 1 } }) {
        const QStringList marked
            = ReportRows(report, QString::fromUtf8(player)).filter(QStringLiteral(" あなた"));
        QCOMPARE(marked, QStringList { QString::fromUtf8(own) + QStringLiteral(" あなた") });
        const auto standing = OwnStanding(report, QString::fromUtf8(player));
        QVERIFY(standing);
        QCOMPARE(standing->ownTakes, takes);
        QCOMPARE(standing->rank, rank);
        QCOMPARE(standing->players, 4);
    }
    // The list the client fills from the rows' file has every row whole.
    QString file;
    for (const QString& row : ReportRows(report, QStringLiteral("Taro")))
        file += row + QStringLiteral("\r\n");
    QCOMPARE(ListedFields(ReportFileFields(file)).size(), 4);

    // The organiser sees which stored name the report carries otherwise.
    QJsonObject stored;
    for (const auto& value : server.State()[QStringLiteral("report")].toArray())
        if (value.toObject().contains(QStringLiteral("stored")))
            stored = value.toObject();
    QCOMPARE(stored[QStringLiteral("label")].toString(), QStringLiteral("Eｖaｖ99FAKE"));
    QCOMPARE(stored[QStringLiteral("stored")].toString(), QStringLiteral("Evav99FAKE"));
    const QJsonObject members = server.AdminJson("/members");
    QCOMPARE(
        members[QStringLiteral("members")].toArray()[0].toObject()[QStringLiteral("reportName")].toString(),
        QStringLiteral("Eｖaｖ99FAKE"));
    QVERIFY(
        !members[QStringLiteral("members")].toArray()[1].toObject().contains(QStringLiteral("reportName")));
}

QTEST_GUILESS_MAIN(TestServerMatch)
#include "test_server_match.moc"
