/*
 * Reads a SQLite record of matches and cards through a read-only connection that each RecordReader
 * opens in its constructor and removes in its destructor. It turns that record into per-card
 * lists, per-match summaries, ranked slow and troublesome cards, and a CSV dump. Every query
 * method first checks open_. It returns an empty result, or only the CSV header, when the file was
 * missing, failed to open, or its SQL fails. Median serves both the per-match summaries and the
 * slow-card ranking, and RecentMatches limits both rankings to the highest match ids.
 */
#include "record/RecordQueries.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <map>

namespace tsukikage {

namespace {

// The ids of the last `matches` matches as an SQL condition on match_id.
QString RecentMatches(int matches)
{
    // Takes the highest ids as the latest matches. With 20 the condition covers at most the 20
    // top-id rows of matches.
    return QStringLiteral("match_id IN (SELECT id FROM matches ORDER BY id DESC LIMIT %1)").arg(matches);
}

// Null becomes an empty field. Text holding a comma, quote or newline is wrapped in quotes with
// each inner quote doubled, so a"b,c becomes "a""b,c".
QString CsvField(const QVariant& value)
{
    if (value.isNull())
        return {};
    QString text = value.toString();
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')))
        text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return text;
}

} // namespace

// The vector is taken by value so sorting leaves the caller's copy alone. {3,1,2} sorts to
// {1,2,3}, middle 1, odd size, so 2. {4,1,3,2} gives (2+3)/2 = 2.5. Empty gives 0.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The connection name carries this object's address in hex, so two live readers never share a Qt
// connection name. A missing file leaves open_ false without registering any connection.
RecordReader::RecordReader(const QString& databaseFile)
    : connection_(QStringLiteral("record-reader-%1").arg(reinterpret_cast<quintptr>(this), 0, 16))
{
    if (!QFileInfo::exists(databaseFile))
        return;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(databaseFile);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    open_ = db.open();
}

// The handle is scoped so it is released before removeDatabase, which Qt expects. removeDatabase
// also runs for a reader whose file was missing and that never added a connection.
RecordReader::~RecordReader()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

std::optional<qint64> RecordReader::LatestMatch() const
{
    if (!open_)
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // max(id) over an empty table gives one row holding NULL, which yields nullopt rather than 0.
    if (query.exec(QStringLiteral("SELECT max(id) FROM matches")) && query.next() && !query.value(0).isNull())
        return query.value(0).toLongLong();
    return std::nullopt;
}

std::vector<RecordedCard> RecordReader::Cards(qint64 matchId) const
{
    std::vector<RecordedCard> cards;
    if (!open_)
        return cards;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // The last column measures the card's end from reading_ms when set, else from started_ms. A
    // NULL ended_ms makes it NULL, which is read as 0.
    query.prepare(QStringLiteral("SELECT ordinal, card, reaction_ms, reaction_from, outcome, faults, "
                                 "ended_ms - coalesce(reading_ms, started_ms) FROM cards "
                                 "WHERE match_id = ? ORDER BY ordinal"));
    query.addBindValue(matchId);
    if (!query.exec())
        return cards;
    while (query.next()) {
        RecordedCard card;
        card.ordinal = query.value(0).toInt();
        card.card = query.value(1).toInt();
        if (!query.value(2).isNull())
            card.reactionMs = query.value(2).toDouble();
        // Any reaction_from other than exactly "reading" counts as measured from the card's start.
        card.fromReading = query.value(3).toString() == QLatin1String("reading");
        card.outcome = query.value(4).toString();
        card.faults = query.value(5).toInt();
        card.endedAfterMs = query.value(6).toDouble();
        cards.push_back(card);
    }
    return cards;
}

std::vector<RecordedMatch> RecordReader::Matches() const
{
    std::vector<RecordedMatch> matches;
    if (!open_)
        return matches;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    // Two passes: first the matches in id order, then every card row once. index maps each match
    // id to its position so card rows can be credited to it.
    if (!query.exec(
            QStringLiteral("SELECT id, date, start_time, end, rank, players FROM matches ORDER BY id")))
        return matches;
    std::map<qint64, size_t> index;
    while (query.next()) {
        RecordedMatch match;
        match.id = query.value(0).toLongLong();
        match.date = query.value(1).toString();
        match.startTime = query.value(2).toString();
        match.end = query.value(3).toString();
        if (!query.value(4).isNull())
            match.rank = query.value(4).toInt();
        if (!query.value(5).isNull())
            match.players = query.value(5).toInt();
        index[match.id] = matches.size();
        matches.push_back(match);
    }
    std::map<qint64, std::vector<double>> reactions;
    QSqlQuery cards(db);
    // If this query fails the matches are still returned, with ownTakes 0 and no median.
    if (!cards.exec(QStringLiteral("SELECT match_id, outcome, reaction_ms FROM cards")))
        return matches;
    while (cards.next()) {
        const auto at = index.find(cards.value(0).toLongLong());
        // Card rows whose match_id has no row in matches are skipped.
        if (at == index.end())
            continue;
        // ownTakes is counted here from card rows with outcome own, not read from the matches
        // table's own_takes.
        if (cards.value(1).toString() == QLatin1String("own"))
            ++matches[at->second].ownTakes;
        if (!cards.value(2).isNull())
            reactions[at->first].push_back(cards.value(2).toDouble());
    }
    // Only matches with at least one non-null reaction get a median. The others keep
    // medianReactionMs empty.
    for (auto& [id, values] : reactions)
        matches[index[id]].medianReactionMs = Median(values);
    return matches;
}

std::vector<SlowCard> RecordReader::SlowestCards(int matches, int count) const
{
    std::vector<SlowCard> slow;
    if (!open_)
        return slow;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(QStringLiteral("SELECT card, reaction_ms FROM cards WHERE reaction_ms IS NOT NULL AND ")
            + RecentMatches(matches)))
        return slow;
    // std::map keeps cards in ascending number, and the stable sort keeps that order among equal
    // medians. samples is the number of reactions behind each median.
    std::map<int, std::vector<double>> byCard;
    while (query.next())
        byCard[query.value(0).toInt()].push_back(query.value(1).toDouble());
    for (auto& [card, values] : byCard)
        slow.push_back({ card, Median(values), static_cast<int>(values.size()) });
    std::stable_sort(slow.begin(), slow.end(),
        [](const SlowCard& a, const SlowCard& b) { return a.medianMs > b.medianMs; });
    // Only the slowest count cards are kept. When fewer cards exist, all are returned.
    if (slow.size() > static_cast<size_t>(count))
        slow.resize(count);
    return slow;
}

std::vector<TroubleCard> RecordReader::TroubleCards(int matches, int count) const
{
    std::vector<TroubleCard> trouble;
    if (!open_)
        return trouble;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // sum(outcome = 'other') adds 1 per lost row, since a comparison yields 0 or 1. HAVING drops
    // cards with neither losses nor faults. On equal totals, more faults come first, then the
    // lower card: card 9 (1 lost, 2 faults) precedes card 5 (2 lost, 1 fault).
    if (!query.exec(
            QStringLiteral("SELECT card, sum(outcome = 'other') AS lost_count, sum(faults) AS fault_count "
                           "FROM cards WHERE ")
            + RecentMatches(matches)
            + QStringLiteral(" GROUP BY card HAVING lost_count + fault_count > 0 "
                             "ORDER BY lost_count + fault_count DESC, fault_count DESC, card LIMIT %1")
                  .arg(count)))
        return trouble;
    while (query.next())
        trouble.push_back({ query.value(0).toInt(), query.value(1).toInt(), query.value(2).toInt() });
    return trouble;
}

QString RecordReader::Csv() const
{
    // The header names the eighteen selected columns in order. It is returned alone when the
    // reader is closed or the query fails.
    QString csv = QStringLiteral("match,date,start_time,session,group,end,own_takes,rank,players,"
                                 "ordinal,card,started_ms,reading_ms,ended_ms,outcome,reaction_ms,"
                                 "reaction_from,faults\n");
    if (!open_)
        return csv;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // The inner join gives one line per card, so a match with no cards produces no line.
    if (!query.exec(
            QStringLiteral("SELECT m.id, m.date, m.start_time, m.session, m.grp, m.end, m.own_takes, "
                           "m.rank, m.players, c.ordinal, c.card, c.started_ms, c.reading_ms, "
                           "c.ended_ms, c.outcome, c.reaction_ms, c.reaction_from, c.faults "
                           "FROM cards c JOIN matches m ON m.id = c.match_id ORDER BY m.id, c.ordinal")))
        return csv;
    const int columns = query.record().count();
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < columns; ++i)
            fields << CsvField(query.value(i));
        csv += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return csv;
}

} // namespace tsukikage
