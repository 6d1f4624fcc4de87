#include "core/ReportRows.h"

#include "core/LeadingNumber.h"

#include <algorithm>
#include <vector>

namespace tsukikage {

namespace {

const QString kOwnMark = QStringLiteral(" あなた");

// 99 minus the count, written as a plain decimal number ("92", "0", "98.5").
QString SortKey(const QString& count)
{
    return QString::number(99 - LeadingNumber(count), 'g', 15);
}

// The records of a decoded report in their order: the text after each "v"
// up to the next one (or the end).
QStringList Records(const QString& decodedReport)
{
    QStringList records;
    qsizetype open = decodedReport.indexOf(QLatin1Char('v'));
    while (open >= 0) {
        const qsizetype next = decodedReport.indexOf(QLatin1Char('v'), open + 1);
        records.push_back(
            next < 0 ? decodedReport.mid(open + 1) : decodedReport.mid(open + 1, next - open - 1));
        open = next;
    }
    return records;
}

// Which records are the player's. A label may carry more than the name, so
// every label that contains it is the player's; but when one label is the
// name itself, only that one is ("Taro" is not "Taro2"). The mark looks at
// the label only, so a name made of digits does not match a key or a
// count; an empty name is nobody's.
std::vector<bool> OwnRecords(const QStringList& records, const QString& playerName)
{
    std::vector<bool> own(static_cast<size_t>(records.size()), false);
    if (playerName.isEmpty())
        return own;
    const bool exact = std::any_of(
        records.begin(), records.end(), [&](const QString& record) { return record.mid(2) == playerName; });
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString label = records[i].mid(2);
        own[static_cast<size_t>(i)] = exact ? label == playerName : label.contains(playerName);
    }
    return own;
}

} // namespace

QString ReportRow(const QString& record)
{
    // The record, two blanks, the count field and "枚", without its first two
    // characters, behind the key. For a record shorter than two characters
    // this drops more than the count: "5" gives "94" + " 5枚".
    const QString count = record.left(2);
    const QString row = record + QStringLiteral("  ") + count + QStringLiteral("枚");
    return SortKey(count) + row.mid(2);
}

QStringList ReportRows(const QString& decodedReport, const QString& playerName)
{
    const QStringList records = Records(decodedReport);
    const std::vector<bool> own = OwnRecords(records, playerName);
    QStringList rows;
    for (qsizetype i = 0; i < records.size(); ++i)
        rows.push_back(ReportRow(records[i]) + (own[static_cast<size_t>(i)] ? kOwnMark : QString()));
    return rows;
}

std::optional<ReportStanding> OwnStanding(const QString& decodedReport, const QString& playerName)
{
    const QStringList records = Records(decodedReport);
    const std::vector<bool> own = OwnRecords(records, playerName);
    std::vector<double> counts;
    std::optional<double> ownCount;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const double count = LeadingNumber(records[i].left(2));
        counts.push_back(count);
        if (!ownCount && own[static_cast<size_t>(i)])
            ownCount = count;
    }
    if (!ownCount)
        return std::nullopt;
    ReportStanding standing;
    standing.ownTakes = static_cast<int>(*ownCount);
    standing.players = static_cast<int>(counts.size());
    standing.rank = 1 + static_cast<int>(std::count_if(counts.begin(), counts.end(), [&](double n) {
        return n > *ownCount;
    }));
    return standing;
}

QStringList ReportFileFields(const QString& text)
{
    QStringList fields;
    qsizetype at = 0;
    const qsizetype size = text.size();
    const auto lineEnd = [](QChar ch) { return ch == u'\r' || ch == u'\n'; };
    while (at < size) {
        while (at < size && (text[at] == u' ' || text[at] == u'\t'))
            ++at;
        if (at >= size)
            break;
        QString field;
        if (text[at] == u'"') {
            const qsizetype close = text.indexOf(QLatin1Char('"'), at + 1);
            field = close < 0 ? text.mid(at + 1) : text.mid(at + 1, close - at - 1);
            at = close < 0 ? size : close + 1;
            // Whatever follows the closing quote up to the field's end is not part of it.
            while (at < size && text[at] != u',' && !lineEnd(text[at]))
                ++at;
        } else {
            const qsizetype start = at;
            while (at < size && text[at] != u',' && !lineEnd(text[at]))
                ++at;
            field = text.mid(start, at - start);
        }
        fields.push_back(field);
        // One delimiter ends the field: a comma, or a line end (CR LF counts once).
        if (at < size && text[at] == u',') {
            ++at;
        } else if (at < size && text[at] == u'\r') {
            ++at;
            if (at < size && text[at] == u'\n')
                ++at;
        } else if (at < size && text[at] == u'\n') {
            ++at;
        }
    }
    return fields;
}

QStringList ListedFields(const QStringList& fields)
{
    QStringList listed;
    for (const QString& field : fields)
        if (field.size() >= 5)
            listed.push_back(field);
    return listed;
}

} // namespace tsukikage
