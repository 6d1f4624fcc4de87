// DecodeServerText on any answer the server may send, and the round trip
// through EncodeServerText of whatever it decodes to.
//
// The round trip that holds: decode(encode(decode(x))) == decode(x) with every
// U+FFFD (a group that is no code page 932 character) read as "?". Every
// character that decodes from code page 932 encodes back to a code that
// decodes to that same character: a code with two characters (the NEC and IBM
// duplicates) encodes as the one iconv prefers, which decodes alike. U+FFFD
// has no code page 932 code and so encodes as "?". No code the encoder writes
// lets "FFFF" appear (no trail byte is FF and no lead byte FF exists), so the
// encoder's "FFFF" removal never changes such a text: it is exactly four
// symbols per character.
#include "FuzzCheck.h"
#include "ServerTextForms.h"

#include "net/ServerTextCodec.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace tsukikage;
using namespace tsukikage::fuzz;

namespace {

// The decoder opens a converter per call; a few groups are enough to show that
// a group decodes on its own.
constexpr qsizetype kGroupsCheckedAlone = 32;

void CheckGroup(QStringView group, QChar decoded)
{
    const unsigned code = GroupValue(group);
    const char16_t u = decoded.unicode();
    const std::string detail = Shown(group.toString()) + " gave " + Shown(QString(decoded));
    if (code < 0x80) {
        FUZZ_CHECK(u == code, detail); // ASCII
    } else if (code >= 0xA1 && code <= 0xDF) {
        FUZZ_CHECK(u == 0xFF61 + (code - 0xA1), detail); // half-width katakana
    } else if (code <= 0xFF || !IsLeadByte(code >> 8)) {
        // A lone lead byte, a byte that is no character, or two single-byte characters.
        FUZZ_CHECK(u == 0xFFFD, detail);
    } else {
        FUZZ_CHECK(u >= 0x80 && !decoded.isSurrogate(), detail);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Answers reach the codec one byte per character.
    const QString encoded = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString decoded = DecodeServerText(encoded);

    // One character per complete group, a short tail dropped; all of them in
    // the BMP, so one QChar each.
    FUZZ_CHECK(decoded.size() == encoded.size() / 4,
        Shown(encoded) + " -> " + std::to_string(decoded.size()) + " characters");
    for (qsizetype i = 0; i < decoded.size(); ++i)
        CheckGroup(QStringView(encoded).mid(4 * i, 4), decoded[i]);
    for (qsizetype i = 0; i < std::min(decoded.size(), kGroupsCheckedAlone); ++i) {
        const QString alone = DecodeServerText(encoded.mid(4 * i, 4));
        FUZZ_CHECK(alone == decoded.mid(i, 1),
            "group " + std::to_string(i) + " alone " + Shown(alone) + ", in the text "
                + Shown(decoded.mid(i, 1)));
    }

    const QString reencoded = EncodeServerText(decoded);
    FUZZ_CHECK(reencoded.size() == 4 * decoded.size(), Shown(decoded) + " -> " + Shown(reencoded));
    for (qsizetype at = 0; at < reencoded.size(); at += 4)
        FUZZ_CHECK(IsEncoderGroup(QStringView(reencoded).mid(at, 4)), Shown(reencoded));

    QString expected = decoded;
    expected.replace(QChar(0xFFFD), QLatin1Char('?'));
    const QString roundTrip = DecodeServerText(reencoded);
    FUZZ_CHECK(
        roundTrip == expected, Shown(expected) + " -> " + Shown(reencoded) + " -> " + Shown(roundTrip));
    // The encoder's form is canonical: it encodes to itself once more.
    FUZZ_CHECK(EncodeServerText(roundTrip) == reencoded, Shown(reencoded));
    return 0;
}
