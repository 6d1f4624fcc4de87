// EncodeServerText on any text (a nickname typed by the player, say), and
// DecodeServerText of what it writes.
//
// Properties: one well-formed group per character (a surrogate pair is one
// character, a lone surrogate too), so never a "FFFF" to remove; characters
// encode independently of their neighbours; what the encoder writes decodes
// without U+FFFD to as many characters, ASCII unchanged, and encodes back to
// the same form. Other characters may come back as "?" (not in code page 932)
// or as the character iconv maps them to (U+00A5 as "\").
#include "FuzzCheck.h"
#include "ServerTextForms.h"

#include "net/ServerTextCodec.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace tsukikage;
using namespace tsukikage::fuzz;

namespace {

struct Character {
    char32_t codePoint;
    qsizetype at; // index of its first QChar
};

// Characters as the encoder counts them.
std::vector<Character> CharactersOf(const QString& text)
{
    std::vector<Character> characters;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            characters.push_back({ QChar::surrogateToUcs4(text[i], text[i + 1]), i });
            ++i;
        } else {
            characters.push_back({ text[i].unicode(), i });
        }
    }
    return characters;
}

void CheckText(const QString& text)
{
    const std::vector<Character> characters = CharactersOf(text);
    const qsizetype count = qsizetype(characters.size());
    const QString encoded = EncodeServerText(text);

    FUZZ_CHECK(encoded.size() == 4 * count,
        Shown(text) + " (" + std::to_string(count) + " characters) -> " + Shown(encoded));
    FUZZ_CHECK(!encoded.contains(QLatin1String("FFFF")), Shown(encoded));
    for (qsizetype at = 0; at < encoded.size(); at += 4)
        FUZZ_CHECK(IsEncoderGroup(QStringView(encoded).mid(at, 4)), Shown(text) + " -> " + Shown(encoded));

    // Split between two characters, never inside a surrogate pair.
    if (count >= 2) {
        const qsizetype split = characters[std::size_t(count / 2)].at;
        FUZZ_CHECK(EncodeServerText(text.left(split)) + EncodeServerText(text.mid(split)) == encoded,
            Shown(text) + " split at " + std::to_string(split));
    }

    const QString decoded = DecodeServerText(encoded);
    FUZZ_CHECK(decoded.size() == count && !decoded.contains(QChar(0xFFFD)),
        Shown(encoded) + " -> " + Shown(decoded));
    for (qsizetype i = 0; i < count; ++i) {
        const char32_t original = characters[std::size_t(i)].codePoint;
        if (original < 0x80)
            FUZZ_CHECK(decoded[i].unicode() == original, Shown(text) + " -> " + Shown(decoded));
    }
    FUZZ_CHECK(EncodeServerText(decoded) == encoded, Shown(decoded) + " -> " + Shown(encoded));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    // As typed text (UTF-8 seeds stay readable) and as raw UTF-16, which also
    // brings lone surrogates and characters outside the BMP.
    CheckText(QString::fromUtf8(bytes, qsizetype(size)));
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, std::size_t(units.size()) * sizeof(QChar));
    CheckText(units);
    return 0;
}
