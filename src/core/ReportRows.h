#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tsukikage {

// The results report: records introduced by "v", each a two-digit card
// count followed by the player's label. Each record becomes a display row:
// a sort key (99 minus the count, so rows sorted as text run best first),
// the label, two blanks, the count as received and "枚"; the player's own row
// ends with " あなた".

// The display row of one record, without the own mark.
QString ReportRow(const QString& record);

// The rows of a decoded report in their order. A row is marked as the
// player's own when its label contains playerName, or, when some label is
// playerName exactly, only where it is; an empty name marks none.
QStringList ReportRows(const QString& decodedReport, const QString& playerName);

// The player's place in a decoded report: the first own record's card
// count, the rank (1 + the players with more cards) and the number of
// players. None when no record is the player's (the label test of
// ReportRows).
struct ReportStanding {
    int ownTakes = 0;
    int rank = 0;
    int players = 0;
};
std::optional<ReportStanding> OwnStanding(const QString& decodedReport, const QString& playerName);

// The fields of the local report file's text as the list reads them:
// comma-separated, a field ending at a comma or a line end, blanks before a
// field skipped, a field opened by a double quote running to the next one.
QStringList ReportFileFields(const QString& text);

// The fields that go into the results list: 5 characters or more.
QStringList ListedFields(const QStringList& fields);

} // namespace tsukikage
