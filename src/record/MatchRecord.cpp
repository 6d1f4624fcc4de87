#include "record/MatchRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tsukikage {

namespace {

Q_LOGGING_CATEGORY(lcRecord, "tsukikage.record", QtInfoMsg)

double Milliseconds(MatchRecorder::Moment at)
{
    return std::chrono::duration<double, std::milli>(at).count();
}

// Every statement that makes the tables; safe to run on an existing database.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS matches ("
    " id INTEGER PRIMARY KEY,"
    " date TEXT, start_time TEXT, session TEXT, grp TEXT,"
    " started_ms REAL," // monotonic clock, ms
    " end TEXT," // NULL while playing or when the client never saw the end
    " own_takes INTEGER, rank INTEGER, players INTEGER)",
    "CREATE TABLE IF NOT EXISTS cards ("
    " id INTEGER PRIMARY KEY,"
    " match_id INTEGER NOT NULL REFERENCES matches(id),"
    " ordinal INTEGER NOT NULL," // place in the reading order, 1..44
    " card INTEGER NOT NULL," // the card's number
    " started_ms REAL NOT NULL," // came into play (monotonic, ms)
    " reading_ms REAL," // the reading's first sound (monotonic, ms); NULL: none played
    " ended_ms REAL NOT NULL,"
    " outcome TEXT NOT NULL," // own, other, nobody
    " reaction_ms REAL," // first claim press minus the reading's first sound (or the card's start)
    " reaction_from TEXT," // reading or card: what reaction_ms is counted from
    " faults INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS presses ("
    " id INTEGER PRIMARY KEY,"
    " card_id INTEGER NOT NULL REFERENCES cards(id),"
    " at_ms REAL NOT NULL," // monotonic, ms
    " slot INTEGER NOT NULL,"
    " kind TEXT NOT NULL)", // claim or fault
    "CREATE INDEX IF NOT EXISTS cards_by_match ON cards(match_id, ordinal)",
};

} // namespace

QString OutcomeText(MatchRecorder::Outcome outcome)
{
    switch (outcome) {
    case MatchRecorder::Outcome::OwnTake:
        return QStringLiteral("own");
    case MatchRecorder::Outcome::OtherTake:
        return QStringLiteral("other");
    case MatchRecorder::Outcome::Nobody:
        break;
    }
    return QStringLiteral("nobody");
}

QString EndText(MatchRecorder::End end)
{
    switch (end) {
    case MatchRecorder::End::Results:
        return QStringLiteral("results");
    case MatchRecorder::End::TimeOver:
        return QStringLiteral("timeover");
    case MatchRecorder::End::ServerSilent:
        break;
    }
    return QStringLiteral("silent");
}

SqliteMatchRecorder::SqliteMatchRecorder(QString databaseFile)
    : file_(std::move(databaseFile))
    , connection_(QStringLiteral("record-%1").arg(reinterpret_cast<quintptr>(this), 0, 16))
{
    open_ = Open();
}

SqliteMatchRecorder::~SqliteMatchRecorder()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

bool SqliteMatchRecorder::Open()
{
    QDir().mkpath(QFileInfo(file_).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(file_);
    if (!db.open()) {
        qCWarning(lcRecord).noquote() << "record not kept: cannot open" << file_ << db.lastError().text();
        return false;
    }
    // Write-ahead log, synced at checkpoints: a commit costs no disk flush,
    // and a killed process loses nothing it committed. The checkpoints (the
    // flushes) come at the end of a match, not in the middle of a card.
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    pragma.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    for (const char* statement : kSchema) {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(statement))) {
            qCWarning(lcRecord).noquote()
                << "record not kept: cannot set up" << file_ << query.lastError().text();
            return false;
        }
    }
    return true;
}

bool SqliteMatchRecorder::Run(const QString& sql, const QVariantList& values, qint64* insertedId)
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.prepare(sql)) {
        qCWarning(lcRecord).noquote() << "record not written:" << query.lastError().text();
        return false;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qCWarning(lcRecord).noquote() << "record not written:" << query.lastError().text();
        return false;
    }
    if (insertedId)
        *insertedId = query.lastInsertId().toLongLong();
    return true;
}

void SqliteMatchRecorder::MatchStarted(const MatchFacts& facts, Moment at)
{
    // A recording that is waiting stays: the first card's reading may be
    // asked for before the reading loop begins.
    card_.reset();
    matchId_ = -1;
    lastCardId_ = -1;
    if (!open_)
        return;
    qint64 id = -1;
    if (Run(QStringLiteral(
                "INSERT INTO matches(date, start_time, session, grp, started_ms) VALUES(?,?,?,?,?)"),
            { facts.date, facts.startTime, facts.session, facts.group, Milliseconds(at) }, &id))
        matchId_ = id;
}

void SqliteMatchRecorder::ReadingPlayed(Moment)
{
    // A card in play without its reading yet takes this one (the counter was
    // read before the signal); otherwise it waits for the next card.
    if (card_ && !card_->hasReading) {
        card_->hasReading = true;
        readingWaiting_ = false;
    } else {
        readingWaiting_ = true;
    }
    waitingSoundAt_.reset();
}

void SqliteMatchRecorder::ReadingStopped(Moment)
{
    // Silenced before its card came up (the server silences the reader at
    // every card's end, and between matches): no card's reading.
    readingWaiting_ = false;
    waitingSoundAt_.reset();
}

void SqliteMatchRecorder::ReadingSoundStarted(Moment at)
{
    if (readingWaiting_) {
        waitingSoundAt_ = at;
        return;
    }
    if (card_ && card_->hasReading && !card_->soundAt)
        card_->soundAt = at;
}

void SqliteMatchRecorder::CardStarted(int ordinal, int card, Moment at)
{
    // A card still open here ended without the client seeing how.
    if (card_)
        CardEnded(Outcome::Nobody, at);
    Card next;
    next.ordinal = ordinal;
    next.card = card;
    next.startedAt = at;
    if (readingWaiting_) {
        next.hasReading = true;
        next.soundAt = waitingSoundAt_;
        readingWaiting_ = false;
        waitingSoundAt_.reset();
    }
    card_ = std::move(next);
}

void SqliteMatchRecorder::Pressed(int slot, bool fault, Moment at)
{
    if (card_) {
        card_->presses.push_back({ at, slot, fault });
        return;
    }
    // Between two cards (the card is over, its slot still on the board):
    // the press joins the card last written, as the match counts a fault
    // then against that card too.
    if (!open_ || lastCardId_ < 0)
        return;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        qCWarning(lcRecord).noquote() << "record not written:" << db.lastError().text();
        return;
    }
    bool written = Run(QStringLiteral("INSERT INTO presses(card_id, at_ms, slot, kind) VALUES(?,?,?,?)"),
        { lastCardId_, Milliseconds(at), slot, fault ? QStringLiteral("fault") : QStringLiteral("claim") });
    if (written && fault)
        written = Run(QStringLiteral("UPDATE cards SET faults = faults + 1 WHERE id = ?"), { lastCardId_ });
    if (!written || !db.commit()) {
        qCWarning(lcRecord).noquote() << "record of a press not written" << db.lastError().text();
        db.rollback();
    }
}

void SqliteMatchRecorder::CardEnded(Outcome outcome, Moment at)
{
    if (!card_)
        return;
    Card card = std::move(*card_);
    card_.reset();
    WriteCard(card, outcome, at);
}

void SqliteMatchRecorder::WriteCard(const Card& card, Outcome outcome, Moment ended)
{
    if (!open_ || matchId_ < 0)
        return;
    QVariant reaction;
    QVariant from;
    int faults = 0;
    for (const Press& press : card.presses) {
        if (press.fault) {
            ++faults;
            continue;
        }
        if (reaction.isNull()) {
            const Moment base = card.soundAt ? *card.soundAt : card.startedAt;
            reaction = Milliseconds(press.at - base);
            from = card.soundAt ? QStringLiteral("reading") : QStringLiteral("card");
        }
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        qCWarning(lcRecord).noquote() << "record not written:" << db.lastError().text();
        return;
    }
    qint64 cardId = -1;
    bool written = Run(QStringLiteral("INSERT INTO cards(match_id, ordinal, card, started_ms, reading_ms, "
                                      "ended_ms, outcome, reaction_ms, reaction_from, faults) "
                                      "VALUES(?,?,?,?,?,?,?,?,?,?)"),
        { matchId_, card.ordinal, card.card, Milliseconds(card.startedAt),
            card.soundAt ? QVariant(Milliseconds(*card.soundAt)) : QVariant(), Milliseconds(ended),
            OutcomeText(outcome), reaction, from, faults },
        &cardId);
    for (const Press& press : card.presses) {
        if (!written)
            break;
        written = Run(QStringLiteral("INSERT INTO presses(card_id, at_ms, slot, kind) VALUES(?,?,?,?)"),
            { cardId, Milliseconds(press.at), press.slot,
                press.fault ? QStringLiteral("fault") : QStringLiteral("claim") });
    }
    if (!written || !db.commit()) {
        qCWarning(lcRecord).noquote()
            << "record of card" << card.ordinal << "not written" << db.lastError().text();
        db.rollback();
        return;
    }
    lastCardId_ = cardId;
}

void SqliteMatchRecorder::MatchEnded(End end, Moment at)
{
    if (card_)
        CardEnded(Outcome::Nobody, at);
    readingWaiting_ = false;
    waitingSoundAt_.reset();
    if (open_ && matchId_ >= 0)
        Run(QStringLiteral("UPDATE matches SET end = ? WHERE id = ?"), { EndText(end), matchId_ });
    if (open_)
        Run(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), {});
}

void SqliteMatchRecorder::Results(int ownTakes, int rank, int players)
{
    if (open_ && matchId_ >= 0)
        Run(QStringLiteral("UPDATE matches SET own_takes = ?, rank = ?, players = ? WHERE id = ?"),
            { ownTakes, rank, players, matchId_ });
}

} // namespace tsukikage
