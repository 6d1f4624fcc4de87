// The player's own record: every card of a match written to the SQLite
// database with its moments, presses, outcome and reaction time; nothing of
// the match changed by it; a client killed mid-match leaves the cards so
// far; the queries of the record window; the window "成績" and its export.
#include "core/Client.h"
#include "core/ReportRows.h"
#include "match/Entry.h"
#include "net/ServerTextCodec.h"
#include "record/MatchRecord.h"
#include "record/Record.h"
#include "record/RecordChart.h"
#include "record/RecordQueries.h"
#include "record/RecordWindow.h"
#include "results/Results.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/ResultsWindow.h"
#include "screens/ScreenStates.h"
#include "support/ClientFixture.h"
#include "support/Controls.h"
#include "support/Installation.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"
#include "support/TestMain.h"

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;

namespace {

const QString kPlayer = QStringLiteral("太郎");
// Set in the child process of killedMidMatch: the data folder of its record.
const char* const kChildFolder = "TSUKIKAGE_RECORD_CHILD_FOLDER";

struct Fixture;

// One card as the server serves it and what the player does once it is in play.
struct CardPlan {
    int counter = 0; // "nbr.txt"
    std::string signal = "no"; // "busyvoice/count.dat" while the card is awaited and played
    std::function<void(Fixture&)> act; // the player, at the loop's first yield with the card in play
    std::string claim = "1"; // "busy2/count.php"
    bool takenByOther = false; // "busy2/count.dat" says taken once the player is done
    std::vector<std::string> go { "" }; // "001.txt" in turn, the last repeating
};

// An installation of a registered player and its scripted group server,
// started to the idle screen on the test clock; the record (when kept) in
// a data folder of its own.
struct Fixture : ClientFixture {
    // The player's data in a folder of the fixture's own unless one is given.
    explicit Fixture(const QString& dataFolder = {})
        : ClientFixture({ .ownDataFolder = dataFolder.isEmpty(), .dataFolder = dataFolder })
    {
        ServeIdleGroup(server);
        server.SetText("/jikoku.txt", "A");
        server.SetText("/rmt01/count.php", "");
        server.SetText("/rmt01/count.dat", "12,0.5,x");
        server.SetText("/start.dat", "Onn");
        std::string board = ",", order = ",11,";
        for (int i = 1; i <= 44; ++i) {
            board += std::to_string(i) + ",";
            if (i > 1)
                order += std::to_string(i == 11 ? 1 : i) + ",";
        }
        server.SetText("/saikoro.txt", board);
        server.SetText("/saikoro2.txt", order);
        server.SetText("//moji.txt", "1");
        server.SetText("/busy3/count.php", "");
        server.SetText("/yakuhuda.dat", "0");
        server.SetText("/report.txt",
            EncodeServerText(QStringLiteral("v07相手Av05") + kPlayer + QStringLiteral("v03相手B"))
                .toStdString());
        Start(QStringLiteral("01234"), kPlayer);
    }

    int SlotOf(const QString& card)
    {
        for (int slot = 1; slot <= 44; ++slot)
            if (c().match.BoardCards[slot] == card)
                return slot;
        return 0;
    }
    // The player's hand: time passes, the reading sounds, presses land.
    void Wait(std::chrono::milliseconds span) { t.clock->Advance(span); }
    void SoundStarts() { t.player->FirstSound(); }
    void PressRight()
    {
        QTest::mousePress(
            Control<PictureBox>(t->window<MainWindow>(), "BoardSlots", SlotOf(c().match.CurrentCardCode)),
            Qt::LeftButton);
    }
    void PressWrong()
    {
        const int right = SlotOf(c().match.CurrentCardCode);
        QTest::mousePress(
            Control<PictureBox>(t->window<MainWindow>(), "BoardSlots", right == 1 ? 2 : 1), Qt::LeftButton);
    }
};

// The server side of a match: the card in play moves on with each of the
// client's card ends ("kaijou.txt" after the entry's two); each card's
// act runs once, when its number comes up in the status line.
class MatchScript : public QObject {
public:
    MatchScript(Fixture& f, std::vector<CardPlan> plans)
        : f_(f)
        , plans_(std::move(plans))
    {
        ScriptedServer& server = f.server;
        server.SetCallback("/kaijou.txt", [this](const auto&) {
            std::lock_guard lock(mutex_);
            ++venueRequests_;
            return Text("");
        });
        server.SetCallback("/nbr.txt", [this](const auto&) {
            std::lock_guard lock(mutex_);
            return Text(std::to_string(Plan().counter));
        });
        server.SetCallback("/busyvoice/count.dat", [this](const auto&) {
            std::lock_guard lock(mutex_);
            return Text(venueRequests_ < 2 ? "no" : Plan().signal);
        });
        server.SetCallback("/001.txt", [this](const auto&) {
            std::lock_guard lock(mutex_);
            if (venueRequests_ < 2)
                return Text("go");
            const auto& go = Plan().go;
            return Text(go[std::min(goServed_[Index()]++, go.size() - 1)]);
        });
        server.SetCallback("/busy2/count.php", [this](const auto&) {
            std::lock_guard lock(mutex_);
            return Text(Plan().claim);
        });
        server.SetCallback("/busy2/count.dat", [this](const auto&) {
            std::lock_guard lock(mutex_);
            return Text(Plan().takenByOther && done_.count(Index()) ? "1" : "0");
        });
        connect(Control<QLineEdit>(f.t->window<MainWindow>(), "StatusLine"), &QLineEdit::textChanged, this,
            [this](const QString& text) {
                if (!text.isEmpty())
                    QMetaObject::invokeMethod(
                        this, [this] { Act(); }, Qt::QueuedConnection);
            });
    }

private:
    static ScriptedServer::Answer Text(const std::string& body)
    {
        ScriptedServer::Answer answer;
        answer.body = body;
        return answer;
    }
    size_t Index() const { return std::min<size_t>(std::max(venueRequests_ - 2, 0), plans_.size() - 1); }
    const CardPlan& Plan() const { return plans_[Index()]; }

    void Act()
    {
        size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            index = Index();
        }
        if (acted_.count(index) || plans_[index].counter != f_.c().match.CardNumber)
            return;
        acted_.insert(index);
        if (plans_[index].act)
            plans_[index].act(f_);
        std::lock_guard lock(mutex_);
        done_.insert(index);
    }

    Fixture& f_;
    std::vector<CardPlan> plans_;
    std::mutex mutex_;
    int venueRequests_ = 0;
    std::map<size_t, size_t> goServed_;
    std::set<size_t> done_;
    std::set<size_t> acted_;
};

// Six cards with presses at known moments after each reading's first sound,
// ending in a time over while the sixth is in play.
std::vector<CardPlan> KnownMoments()
{
    return {
        { .counter = 1,
            .signal = "11",
            .act =
                [](Fixture& f) {
                    f.Wait(60ms); // the first sound comes 60 ms after the card
                    f.SoundStarts();
                    f.Wait(180ms);
                    f.PressRight();
                } },
        { .counter = 2,
            .signal = "2",
            .act =
                [](Fixture& f) {
                    f.SoundStarts();
                    f.Wait(420ms);
                    f.PressRight();
                } },
        { .counter = 3,
            .signal = "3",
            .act =
                [](Fixture& f) {
                    f.SoundStarts();
                    f.Wait(250ms);
                    f.PressWrong(); // a fault; someone else takes it meanwhile
                },
            .takenByOther = true },
        { .counter = 4, .signal = "4", .act = [](Fixture& f) { f.SoundStarts(); }, .takenByOther = true },
        { .counter = 5,
            .signal = "no",
            .act =
                [](Fixture& f) {
                    f.Wait(300ms); // no reading sounds: the reaction counts from the card
                    f.PressRight();
                } },
        { .counter = 6, .signal = "6", .act = [](Fixture& f) { f.SoundStarts(); }, .go = { "", "nogo" } },
    };
}

// A read-only look at a record database; the connection goes with it.
class Database {
public:
    explicit Database(const QString& file)
        : name_(QStringLiteral("test-%1").arg(reinterpret_cast<quintptr>(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(file);
        open = db.open();
    }
    ~Database()
    {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    // Every row of a query, its fields joined by "|".
    QStringList Rows(const QString& sql) const
    {
        QStringList rows;
        QSqlQuery query(QSqlDatabase::database(name_, false));
        if (!query.exec(sql))
            return { QStringLiteral("error") };
        while (query.next()) {
            QStringList fields;
            for (int i = 0; query.value(i).isValid(); ++i)
                fields << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
            rows << fields.join(QLatin1Char('|'));
        }
        return rows;
    }
    bool open = false;

private:
    QString name_;
};

// A card as the record holds it.
struct CardRow {
    int ordinal;
    int card;
    QString outcome;
    std::optional<double> reactionMs;
    QString from; // reading, card, or NULL
    int faults;
    QString presses; // kinds in order, joined by ","
};

std::vector<CardRow> CardsOf(const QString& file)
{
    Database db(file);
    std::vector<CardRow> rows;
    for (const QString& row : db.Rows(
             QStringLiteral("SELECT c.ordinal, c.card, c.outcome, c.reaction_ms, c.reaction_from, c.faults, "
                            "(SELECT group_concat(kind, ',') FROM (SELECT kind FROM presses p WHERE "
                            "p.card_id = c.id ORDER BY at_ms)) "
                            "FROM cards c ORDER BY c.ordinal"))) {
        const QStringList f = row.split(QLatin1Char('|'));
        if (f.size() < 7)
            continue;
        rows.push_back({ f[0].toInt(), f[1].toInt(), f[2],
            f[3] == QLatin1String("NULL") ? std::nullopt : std::optional<double>(f[3].toDouble()), f[4],
            f[5].toInt(), f[6] == QLatin1String("NULL") ? QString() : f[6] });
    }
    return rows;
}

// A match told straight to a recorder: each card's recording played and
// sounding 50 ms after the card came up (or, with soundFirst false, played
// after the card came up), faults and a claim `reaction` ms after the sound.
struct ToldCard {
    int card;
    std::optional<int> reaction;
    MatchRecorder::Outcome outcome;
    int faults = 0;
    bool sounds = true;
    bool faultAfterEnd = false; // one more fault, pressed once the card is over
};
void Tell(MatchRecorder& r, const QString& date, const std::vector<ToldCard>& cards,
    std::chrono::milliseconds& now, const QString& session = QStringLiteral("A"))
{
    r.MatchStarted({ date, QStringLiteral("19:30:00"), session, QStringLiteral("g1") }, now);
    int ordinal = 0;
    for (const ToldCard& card : cards) {
        now += 1000ms;
        r.CardStarted(++ordinal, card.card, now);
        r.ReadingPlayed(now + 10ms); // the counter was read before the signal
        if (card.sounds)
            r.ReadingSoundStarted(now + 50ms);
        for (int i = 0; i < card.faults; ++i)
            r.Pressed(1, true, now + 60ms);
        if (card.reaction)
            r.Pressed(card.card, false, now + 50ms + std::chrono::milliseconds(*card.reaction));
        now += 3000ms;
        r.CardEnded(card.outcome, now);
        if (card.faultAfterEnd)
            r.Pressed(2, true, now + 100ms);
    }
    r.MatchEnded(MatchRecorder::End::Results, now);
    r.Results(3, 2, 4);
}

// Three matches: card 7 slow, card 8 quick (a fault on it last, pressed
// after it was over), card 9 lost, card 10 once very slow.
void TellThreeMatches(MatchRecorder& r)
{
    using O = MatchRecorder::Outcome;
    std::chrono::milliseconds now { 5000 };
    Tell(r, QStringLiteral("2026/12/01"),
        { { 7, 900, O::OwnTake }, { 8, 300, O::OwnTake }, { 9, {}, O::OtherTake } }, now,
        QStringLiteral("A,\"B\""));
    Tell(r, QStringLiteral("2026/12/06"),
        { { 7, 700, O::OwnTake }, { 8, 500, O::OwnTake }, { 9, {}, O::OtherTake, 1 } }, now);
    Tell(r, QStringLiteral("2026/12/13"),
        { { 7, 1000, O::OwnTake }, { 8, 100, O::OwnTake, 0, true, true },
            { 10, 2000, O::OwnTake, 0, false } },
        now);
}

} // namespace

class RecordTest : public QObject {
    Q_OBJECT

private slots:
    void reactionTimesOutcomesAndFaults();
    void recordChangesNothingOfTheMatch();
    void killedMidMatchLeavesTheCardsSoFar();
    void queriesOnAFixtureDatabase();
    void ownStandingFromTheReport_data();
    void ownStandingFromTheReport();
    void ownRowOfTheReportInTheRecord_data();
    void ownRowOfTheReportInTheRecord();
    void recordWindow();
};

// Presses at known moments after each reading's first sound: the reaction
// times within 20 ms of them, counted from the card where no reading
// sounded, the fault and the outcomes as pressed and served.
void RecordTest::reactionTimesOutcomesAndFaults()
{
    Fixture f;
    QVERIFY(f.started);
    KeepRecord(f.c());
    MatchScript script(f, KnownMoments());

    QCOMPARE(JoinMatch(f.c()), JoinResult::Played);

    const QString file = f.c().recorder().DatabaseFile();
    QCOMPARE(file, QDir(f.data->path()).filePath(QStringLiteral("record.sqlite")));
    const std::vector<CardRow> cards = CardsOf(file);
    QCOMPARE(cards.size(), size_t(6));
    struct Expected {
        int card;
        const char* outcome;
        std::optional<double> reaction;
        const char* from;
        int faults;
        const char* presses;
    };
    const Expected expected[] = {
        { 11, "own", 180, "reading", 0, "claim" },
        { 2, "own", 420, "reading", 0, "claim" },
        { 3, "other", {}, "NULL", 1, "fault" },
        { 4, "other", {}, "NULL", 0, "" },
        { 5, "own", 300, "card", 0, "claim" },
        { 6, "nobody", {}, "NULL", 0, "" },
    };
    for (size_t i = 0; i < cards.size(); ++i) {
        const CardRow& got = cards[i];
        const Expected& want = expected[i];
        const QByteArray where = QByteArray("card ") + QByteArray::number(int(i + 1));
        QCOMPARE(got.ordinal, int(i + 1));
        QVERIFY2(got.card == want.card, where);
        QVERIFY2(got.outcome == QLatin1String(want.outcome), where + " " + got.outcome.toUtf8());
        QVERIFY2(got.reactionMs.has_value() == want.reaction.has_value(), where);
        if (want.reaction)
            QVERIFY2(std::abs(*got.reactionMs - *want.reaction) <= 20,
                where + " " + QByteArray::number(*got.reactionMs));
        QVERIFY2(got.from == QLatin1String(want.from), where + " " + got.from.toUtf8());
        QVERIFY2(got.faults == want.faults, where);
        QVERIFY2(got.presses == QLatin1String(want.presses), where + " " + got.presses.toUtf8());
    }
    Database db(file);
    QCOMPARE(db.Rows(QStringLiteral("SELECT date, start_time, session, grp, end FROM matches")),
        QStringList { QStringLiteral("%1|19:30:00|A|g1|timeover").arg(f.c().session.ServerDate) });
    // The first sound of card 1 came 60 ms after the card, and is kept as such.
    QCOMPARE(db.Rows(QStringLiteral("SELECT round(reading_ms - started_ms) FROM cards WHERE ordinal = 1")),
        QStringList { QStringLiteral("60") });
    QCOMPARE(db.Rows(QStringLiteral("SELECT count(*) FROM cards WHERE reading_ms IS NULL")),
        QStringList { QStringLiteral("1") });
}

// With the record kept, kept in a database that cannot be opened, or not
// kept at all, the match asks the server the same things in the same order
// and takes the same time on the test clock; the failure is logged.
void RecordTest::recordChangesNothingOfTheMatch()
{
    enum class Kept { No, Yes, Unopenable };
    struct Run {
        std::vector<std::string> targets;
        std::chrono::nanoseconds took {};
        QString outcome;
    };
    const auto play = [](Kept kept) {
        QTemporaryDir blocked;
        // A data folder below a plain file: nothing can be made there, not even as root.
        QFile plain(blocked.filePath(QStringLiteral("file")));
        plain.open(QIODevice::WriteOnly);
        plain.close();
        Fixture f(kept == Kept::Unopenable ? plain.fileName() + QStringLiteral("/data") : QString());
        Run run;
        if (!f.started)
            return run;
        if (kept != Kept::No)
            KeepRecord(f.c());
        MatchScript script(f, KnownMoments());
        f.server.ClearLog();
        const auto from = f.c().clock().Monotonic();
        JoinMatch(f.c());
        run.took = f.c().clock().Monotonic() - from;
        run.targets = f.server.Targets();
        run.outcome = f.c().window<MessageWindow>().isVisible() ? QStringLiteral("time over") : QString();
        return run;
    };
    const Run without = play(Kept::No);
    QVERIFY(without.targets.size() > 50);
    QCOMPARE(without.outcome, QStringLiteral("time over"));
    const Run with = play(Kept::Yes);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("record not kept")));
    const Run unopenable = play(Kept::Unopenable);
    for (const Run* run : { &with, &unopenable }) {
        QCOMPARE(run->targets, without.targets);
        QCOMPARE(run->took.count(), without.took.count());
        QCOMPARE(run->outcome, without.outcome);
    }
}

// The client killed (SIGKILL) while card 4 is in play: the database passes
// its integrity check and holds the three cards that ended, the match
// without an end.
void RecordTest::killedMidMatchLeavesTheCardsSoFar()
{
    QTemporaryDir data;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolder), data.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("matchUntilKilled") });
    QVERIFY(child.waitForStarted());
    QByteArray said;
    while (!said.contains("card 4 in play") && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        said += child.readAllStandardOutput();
    }
    QVERIFY2(said.contains("card 4 in play"), said.constData());
    child.kill();
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QString file = QDir(data.path()).filePath(QStringLiteral("record.sqlite"));
    Database db(file);
    QVERIFY(db.open);
    QCOMPARE(db.Rows(QStringLiteral("PRAGMA integrity_check")), QStringList { QStringLiteral("ok") });
    QCOMPARE(db.Rows(QStringLiteral("SELECT count(*), count(end) FROM matches")),
        QStringList { QStringLiteral("1|0") });
    QCOMPARE(db.Rows(QStringLiteral("SELECT ordinal || ':' || outcome FROM cards ORDER BY ordinal")),
        (QStringList { QStringLiteral("1:own"), QStringLiteral("2:own"), QStringLiteral("3:other") }));
    QCOMPARE(db.Rows(QStringLiteral("SELECT count(*) FROM presses")), QStringList { QStringLiteral("3") });
}

// The child process of killedMidMatchLeavesTheCardsSoFar: this program,
// started with kChildFolder set, runs it in place of the tests.
class RecordChild : public QObject {
    Q_OBJECT

private slots:
    // The same match, which it announces card 4 of and then waits to be
    // killed.
    void matchUntilKilled();
};

void RecordChild::matchUntilKilled()
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    QVERIFY(!folder.isEmpty());
    Fixture f(folder);
    QVERIFY(f.started);
    KeepRecord(f.c());
    std::vector<CardPlan> plans = KnownMoments();
    plans[3].act = [](Fixture&) {
        std::printf("card 4 in play\n");
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(100ms);
    };
    MatchScript script(f, plans);
    JoinMatch(f.c());
    QFAIL("the match ended before it was killed");
}

// The queries of the record window on three matches told to a recorder.
void RecordTest::queriesOnAFixtureDatabase()
{
    QTemporaryDir data;
    const QString file = data.filePath(QStringLiteral("record.sqlite"));
    {
        SqliteMatchRecorder recorder(file);
        QVERIFY(recorder.IsOpen());
        TellThreeMatches(recorder);
    }
    const RecordReader record(file);
    QVERIFY(record.IsOpen());

    const std::vector<RecordedMatch> matches = record.Matches();
    QCOMPARE(matches.size(), size_t(3));
    const double medians[] = { 600, 600, 1000 };
    const int takes[] = { 2, 2, 3 };
    for (size_t i = 0; i < 3; ++i) {
        QCOMPARE(*matches[i].medianReactionMs, medians[i]);
        QCOMPARE(matches[i].ownTakes, takes[i]);
        QCOMPARE(matches[i].end, QStringLiteral("results"));
        QCOMPARE(*matches[i].rank, 2);
    }
    QCOMPARE(record.LatestMatch(), std::optional<qint64>(matches[2].id));

    // The reading played after the card came up is still the card's; card 10
    // never sounded, so it counts from the card's start (+ 50 ms).
    const std::vector<RecordedCard> last = record.Cards(matches[2].id);
    QCOMPARE(last.size(), size_t(3));
    QVERIFY(last[0].fromReading && *last[0].reactionMs == 1000);
    QVERIFY(!last[2].fromReading && *last[2].reactionMs == 2050);

    const auto slowest = [](const std::vector<SlowCard>& cards) {
        QStringList text;
        for (const SlowCard& card : cards)
            text << QStringLiteral("%1:%2/%3").arg(card.card).arg(card.medianMs).arg(card.samples);
        return text;
    };
    QCOMPARE(slowest(record.SlowestCards()),
        (QStringList { QStringLiteral("10:2050/1"), QStringLiteral("7:900/3"), QStringLiteral("8:300/3") }));
    // Over the last two matches only, and only the slowest two.
    QCOMPARE(slowest(record.SlowestCards(2, 2)),
        (QStringList { QStringLiteral("10:2050/1"), QStringLiteral("7:850/2") }));

    const auto troubles = [](const std::vector<TroubleCard>& cards) {
        QStringList text;
        for (const TroubleCard& card : cards)
            text << QStringLiteral("%1:%2/%3").arg(card.card).arg(card.lost).arg(card.faults);
        return text;
    };
    QCOMPARE(
        troubles(record.TroubleCards()), (QStringList { QStringLiteral("9:2/1"), QStringLiteral("8:0/1") }));
    QCOMPARE(troubles(record.TroubleCards(1)), QStringList { QStringLiteral("8:0/1") });

    // The export: a header and one line per card; a field with a comma or a quote quoted.
    const QStringList lines = record.Csv().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 10);
    QVERIFY(lines[0].startsWith(QStringLiteral("match,date,start_time,session,")));
    QVERIFY2(
        lines[1].startsWith(QStringLiteral("1,2026/12/01,19:30:00,\"A,\"\"B\"\"\",g1,results,3,2,4,1,7,")),
        qPrintable(lines[1]));
    QVERIFY(lines[9].contains(QStringLiteral(",own,2050,card,0")));

    QCOMPARE(Median({ 3, 1, 2 }), 2.0);
    QCOMPARE(Median({ 4, 1, 2, 3 }), 2.5);
}

void RecordTest::ownStandingFromTheReport_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("takes"); // -1: no own record
    QTest::addColumn<int>("rank");
    QTest::addColumn<int>("players");
    QTest::newRow("second of three") << QStringLiteral("v07相手Av05太郎v03相手B") << 5 << 2 << 3;
    QTest::newRow("first") << QStringLiteral("v03相手Bv12太郎") << 12 << 1 << 2;
    QTest::newRow("tied first") << QStringLiteral("v04相手Av04太郎v01相手B") << 4 << 1 << 3;
    QTest::newRow("absent") << QStringLiteral("v04相手Av01相手B") << -1 << 0 << 0;
    // A label that is the name exactly is the player's alone.
    QTest::newRow("beside a longer name") << QStringLiteral("v09太郎2v05相手Av03太郎") << 3 << 3 << 3;
    QTest::newRow("labels that only hold the name: the first")
        << QStringLiteral("v09太郎2（9）v03太郎（3）") << 9 << 1 << 2;
}

void RecordTest::ownStandingFromTheReport()
{
    QFETCH(QString, report);
    QFETCH(int, takes);
    QFETCH(int, rank);
    QFETCH(int, players);
    const auto standing = OwnStanding(report, kPlayer);
    QCOMPARE(standing.has_value(), takes >= 0);
    if (!standing)
        return;
    QCOMPARE(standing->ownTakes, takes);
    QCOMPARE(standing->rank, rank);
    QCOMPARE(standing->players, players);
}

void RecordTest::ownRowOfTheReportInTheRecord_data()
{
    QTest::addColumn<QString>("report"); // decoded
    QTest::addColumn<QString>("marked"); // the rows the list marks as the player's, "|" between
    QTest::addColumn<QString>("stored"); // own takes|rank|players in the record
    QTest::newRow("Taro beside Taro2: only Taro")
        << QStringLiteral("v09Taro2v05相手（CPU）v03Taro") << QStringLiteral("96Taro  03枚 あなた")
        << QStringLiteral("3|3|3");
    QTest::newRow("decorated labels, none exact: both, the first in the record")
        << QStringLiteral("v09Taro2（9）v05相手（CPU）v03Taro（3）")
        << QStringLiteral("90Taro2（9）  09枚 あなた|96Taro（3）  03枚 あなた") << QStringLiteral("9|1|3");
}

// The results of a match as the player "Taro" sees them and as its record
// keeps them: its own takes and rank come from the row the list marks.
void RecordTest::ownRowOfTheReportInTheRecord()
{
    QFETCH(QString, report);
    QFETCH(QString, marked);
    QFETCH(QString, stored);
    Fixture f;
    QVERIFY(f.started);
    Client& c = f.c();
    KeepRecord(c);
    MatchRecorder& r = c.recorder();
    r.MatchStarted({ QStringLiteral("2026/12/13"), QStringLiteral("19:30:00"), QStringLiteral("A"),
                       QStringLiteral("g1") },
        1000ms);
    r.CardStarted(1, 7, 2000ms);
    r.CardEnded(MatchRecorder::Outcome::OwnTake, 3000ms);
    r.MatchEnded(MatchRecorder::End::Results, 4000ms);
    f.server.SetText("/report.txt", EncodeServerText(report).toStdString());
    c.match.PlayerName = QStringLiteral("Taro");
    FillResults(c);

    const QListWidget& list = *Control<QListWidget>(c.window<ResultsWindow>(), "ResultsList");
    QStringList own;
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->text().endsWith(QStringLiteral(" あなた")))
            own << list.item(i)->text();
    QCOMPARE(own.join(QLatin1Char('|')), marked);
    Database db(c.recorder().DatabaseFile());
    QCOMPARE(db.Rows(QStringLiteral("SELECT own_takes, rank, players FROM matches")), QStringList { stored });
}

// "成績" on the idle main screen (and not in a match) and on the results
// screen opens the window: a bar per card of the latest match coloured by
// outcome with the faults marked, the history, the lists; "CSVに書き出す"
// writes the whole record where the player says.
void RecordTest::recordWindow()
{
    Fixture f;
    QVERIFY(f.started);
    Client& c = f.c();
    KeepRecord(c);
    TellThreeMatches(c.recorder());
    MainWindow& main = c.window<MainWindow>();
    QVERIFY(Control<QPushButton>(main, "RecordButton")->isVisible());
    ApplyScreenState(c, kBoardInPlay);
    QVERIFY(Control<QPushButton>(main, "RecordButton")->isHidden());
    ApplyScreenState(c, kIdleScreen);
    QVERIFY(Control<QPushButton>(main, "RecordButton")->isVisible());

    QTest::mouseClick(Control<QPushButton>(main, "RecordButton"), Qt::LeftButton);
    QVERIFY(c.HasWindow<RecordWindow>());
    RecordWindow& window = c.window<RecordWindow>();
    QVERIFY(window.isVisible());
    QCOMPARE(window.windowTitle(), QStringLiteral("成績"));
    const RecordChart::Contents& chart = Control<RecordChart>(window, "MatchChart")->contents();
    QVERIFY(chart.title.contains(QStringLiteral("2026/12/13")));
    QVERIFY(chart.stackBars);
    QCOMPARE(chart.series.size(), size_t(4)); // own, other, nobody; the faults
    QCOMPARE(chart.series[0].values[0], std::optional<double>(1000.0)); // card 7, own, 1000 ms
    QCOMPARE(chart.series[0].colour, OutcomeColour(QStringLiteral("own")));
    QCOMPARE(chart.valueAxisTitle, QStringLiteral("反応時間（ミリ秒）"));
    QCOMPARE(Control<QListWidget>(window, "SlowestCardsList")->count(), 3);
    QVERIFY(
        Control<QListWidget>(window, "SlowestCardsList")->item(0)->text().contains(QStringLiteral("札 10")));
    QCOMPARE(Control<QListWidget>(window, "TroubleCardsList")->count(), 2);
    QCOMPARE(Control<RecordChart>(window, "ReactionHistoryChart")->contents().series.size(), size_t(1));
    QCOMPARE(
        Control<RecordChart>(window, "ReactionHistoryChart")->contents().series[0].values.size(), size_t(3));
    // The fault of the match shown is marked over its card, the second bar.
    const ChartSeries& faults = chart.series[3];
    QCOMPARE(faults.kind, ChartSeries::Kind::Markers);
    std::vector<size_t> marked;
    for (size_t i = 0; i < faults.values.size(); ++i)
        if (faults.values[i])
            marked.push_back(i);
    QCOMPARE(marked, std::vector<size_t> { 1 });

    // As painted: each bar in its outcome's colour and as high as its time,
    // the fault's marker just above its bar, the value axis in round steps
    // above the longest bar.
    RecordChart& drawn = *Control<RecordChart>(window, "MatchChart");
    const QImage image = drawn.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const auto colourAt = [&](QPointF point) { return image.pixelColor((point * ratio).toPoint()); };
    const QRectF card7 = drawn.ItemRect(0, 0);
    const QRectF card10 = drawn.ItemRect(0, 2);
    QVERIFY(!card7.isEmpty() && !card10.isEmpty());
    QCOMPARE(colourAt(card7.center()), OutcomeColour(QStringLiteral("own")));
    QVERIFY(qAbs(card10.height() / card7.height() - 2.05) < 0.03); // 2050 ms (from the card) and 1000 ms
    QVERIFY(drawn.ItemRect(1, 0).isEmpty()); // card 7 has no bar of another outcome
    const QRectF marker = drawn.ItemRect(3, 1);
    QCOMPARE(colourAt(marker.center()), QColor(0, 0, 0));
    QVERIFY(marker.center().y() < drawn.ItemRect(0, 1).top());
    QVERIFY(marker.center().x() > drawn.ItemRect(0, 1).left()
        && marker.center().x() < drawn.ItemRect(0, 1).right());
    QVERIFY(drawn.Top() >= 2000 * 1.1);
    QCOMPARE(std::fmod(drawn.Top(), drawn.Step()), 0.0);
    for (const auto& [top, step] : std::initializer_list<std::pair<double, double>> {
             { 2200, 500 }, { 5.5, 2 }, { 44, 10 }, { 1, 0.2 }, { 0, 1 } })
        QCOMPARE(NiceStep(top, 5), step);

    QTest::mouseClick(Control<QPushButton>(window, "CloseButton"), Qt::LeftButton);
    QVERIFY(window.isHidden());

    // From the results screen.
    c.window<ResultsWindow>().show();
    QVERIFY(Control<QPushButton>(c.window<ResultsWindow>(), "RecordButton")->isVisible());
    QTest::mouseClick(Control<QPushButton>(c.window<ResultsWindow>(), "RecordButton"), Qt::LeftButton);
    QVERIFY(window.isVisible());

    // The export, to where the player says; nothing when the player cancels.
    QTemporaryDir out;
    f.t.dialogs->saveAnswer = out.filePath(QStringLiteral("record.csv"));
    QTest::mouseClick(Control<QPushButton>(window, "CsvButton"), Qt::LeftButton);
    QFile csv(f.t.dialogs->saveAnswer);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    QCOMPARE(text.count(QLatin1Char('\n')), 10);
    QVERIFY(text.contains(QStringLiteral(",own,2050,card,0")));
    f.t.dialogs->saveAnswer.clear();
    QVERIFY(!ExportRecord(c));
    QCOMPARE(f.t.dialogs->saveQuestions.size(), 2);
    QVERIFY(f.t.dialogs->messages.isEmpty());
}

int main(int argc, char** argv)
{
    tsukikage::test::ScreenArguments arguments(argc, argv);
    QApplication app(arguments.argc(), arguments.argv());
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet(kChildFolder)) {
        RecordChild child;
        return QTest::qExec(&child, arguments.argc(), arguments.argv());
    }
    RecordTest test;
    return QTest::qExec(&test, arguments.argc(), arguments.argv());
}
#include "test_record.moc"
