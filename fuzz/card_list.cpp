// ParseCardList on any answer. Entries 1..k are written, k at most 44, and
// nothing else: entry 0 and the entries past k keep what they held. Each
// written entry is the text of one field and holds no comma; put back
// together behind the separator, the fields are exactly the start of the
// answer. ParticipantNumber and IsCardNumber take any text as well.
#include "FuzzCheck.h"

#include "core/CardLists.h"
#include "core/Protocol.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

using namespace tsukikage;
using namespace tsukikage::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString answer
        = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString untouched = QStringLiteral("\x01untouched");
    CardList cards;
    cards.fill(untouched);

    const int written = ParseCardList(answer, cards);
    FUZZ_CHECK(written >= 0 && written <= kCardCount, Shown(answer));
    FUZZ_CHECK(cards[0] == untouched, Shown(answer));
    for (int i = written + 1; i < int(cards.size()); ++i)
        FUZZ_CHECK(cards[i] == untouched, Shown(answer) + " entry " + std::to_string(i));

    QString rebuilt = answer.left(1);
    for (int i = 1; i <= written; ++i) {
        FUZZ_CHECK(!cards[i].contains(QLatin1Char(',')), Shown(cards[i]));
        rebuilt += cards[i] + QLatin1Char(',');
    }
    FUZZ_CHECK(answer.startsWith(rebuilt), Shown(answer) + " vs " + Shown(rebuilt));
    // Fewer than 44 entries only when the answer has no further comma.
    if (written < kCardCount)
        FUZZ_CHECK(answer.indexOf(QLatin1Char(','), qMax<qsizetype>(rebuilt.size(), 1)) < 0, Shown(answer));

    const double participants = ParticipantNumber(answer);
    FUZZ_CHECK(participants == participants, Shown(answer)); // never NaN
    if (IsCardNumber(answer))
        FUZZ_CHECK(!answer.contains(QLatin1Char('/')) && !answer.contains(QLatin1Char('.')), Shown(answer));
    return 0;
}
