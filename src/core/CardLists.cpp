/*
 * Turns the server's card-list answers into CardList entries, reads the participant count from its
 * record, and checks that a card number is only decimal digits, since card numbers end up in local
 * file names.
 */
#include "core/CardLists.h"

#include "core/LeadingNumber.h"
#include "core/Protocol.h"

namespace tsukikage {

int ParseCardList(const QString& answer, CardList& cards)
{
    // The first character is the separator; each field runs to its comma.
    qsizetype field = 1;
    for (int i = 1; i <= kCardCount; ++i) {
        const qsizetype comma = answer.indexOf(QLatin1Char(','), field);
        // A missing comma stops the parse and returns the count already written: with two
        // comma-ended fields, i is 3 here and 2 comes back.
        if (comma < 0)
            return i - 1;
        cards[i] = answer.mid(field, comma - field);
        field = comma + 1;
    }
    return kCardCount;
}

double ParticipantNumber(const QString& record)
{
    QString number = record.section(QLatin1Char(','), 0, 0).trimmed();
    // Pads short fields on the left with zeros, so "7" becomes "007" and still reads as 7.
    if (number.size() < 3)
        number = QString(3 - number.size(), QLatin1Char('0')) + number;
    return LeadingNumber(number);
}

bool IsCardNumber(const QString& card)
{
    if (card.isEmpty())
        return false;
    for (const QChar ch : card)
        if (ch < u'0' || ch > u'9')
            return false;
    return true;
}

} // namespace tsukikage
