// The results report on any decoded text and player name. There is one row
// per "v"; every row starts with its sort key; the own mark is there exactly
// when the name is not empty and lies in the record's label, or, when some
// record's label is the name itself, exactly on the records whose label is. The local
// file's fields of those rows, and of any text, hold no line end unless a
// quote opened them, and every listed field has at least 5 characters.
#include "FuzzCheck.h"

#include "core/ReportRows.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace tsukikage;
using namespace tsukikage::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte says how many of the next bytes form the player's name.
    const size_t nameLength = size == 0 ? 0 : qMin<size_t>(data[0] % 8, size - 1);
    const char* name = reinterpret_cast<const char*>(data) + (size == 0 ? 0 : 1);
    const QString player = QString::fromUtf8(name, static_cast<qsizetype>(nameLength));
    const char* rest = name + nameLength;
    const size_t restLength = size == 0 ? 0 : size - 1 - nameLength;
    const QString report = QString::fromUtf8(rest, static_cast<qsizetype>(restLength));

    const QStringList rows = ReportRows(report, player);
    FUZZ_CHECK(rows.size() == report.count(QLatin1Char('v')), Shown(report));
    const QString mark = QStringLiteral(" あなた");
    QStringList records;
    for (qsizetype open = report.indexOf(QLatin1Char('v')); open >= 0;) {
        const qsizetype next = report.indexOf(QLatin1Char('v'), open + 1);
        records << (next < 0 ? report.mid(open + 1) : report.mid(open + 1, next - open - 1));
        open = next;
    }
    bool exact = false;
    for (const QString& record : records)
        exact = exact || (!player.isEmpty() && record.mid(2) == player);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString& row = rows[i];
        const QString& record = records[i];
        const bool own
            = !player.isEmpty() && (exact ? record.mid(2) == player : record.mid(2).contains(player));
        // A row ends with "枚" unless it carries the mark.
        FUZZ_CHECK(row.endsWith(mark) == own, Shown(row) + " name " + Shown(player));
        FUZZ_CHECK(row.startsWith(ReportRow(record)), Shown(row) + " record " + Shown(record));
    }

    QString file;
    for (const QString& row : rows)
        file += row + QStringLiteral("\r\n");
    for (const QString& text : { file, report }) {
        const QStringList fields = ReportFileFields(text);
        // Only a quoted field runs across a line end.
        if (!text.contains(QLatin1Char('"')))
            for (const QString& field : fields)
                FUZZ_CHECK(
                    !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')), Shown(field));
        for (const QString& listed : ListedFields(fields))
            FUZZ_CHECK(listed.size() >= 5, Shown(listed));
    }
    return 0;
}
