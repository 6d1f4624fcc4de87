/*
 * Converts text to and from the server's four-symbol groups and raw code page 932 bytes, through a
 * CodePage932 made for each call. Encoding joins surrogate pairs and writes each CodeOf result as
 * one group or as one or two bytes. Decoding reads groups or bytes back into codes for
 * CharacterOf.
 */
#include "net/ServerTextCodec.h"

#include "platform/CodePage932.h"

namespace tsukikage {

namespace {

// Pads by code size: 0x0A gives "hhhA", 0x41 gives "gg41", and 0x8140 gives its four digits
// "8140".
void AppendGroup(QString& result, unsigned code)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    if (code < 0x10) {
        result += QLatin1String("hhh");
        result += QLatin1Char(digits[code]);
    } else if (code < 0x100) {
        result += QLatin1String("gg");
        result += QLatin1Char(digits[code >> 4]);
        result += QLatin1Char(digits[code & 0xF]);
    } else {
        // Two-byte codes have a lead byte of 0x81 or more, so always four digits.
        for (int shift = 12; shift >= 0; shift -= 4)
            result += QLatin1Char(digits[(code >> shift) & 0xF]);
    }
}

// "0" and anything outside the list, lower-case digits included, count 0.
unsigned DigitValue(QChar symbol)
{
    static const QString digits = QStringLiteral("123456789ABCDEF");
    // indexOf gives -1 for a missing symbol, so adding 1 maps it to 0, '1' to 1 and so on up to
    // 'F' at 15.
    return static_cast<unsigned>(digits.indexOf(symbol, 0, Qt::CaseSensitive) + 1);
}

unsigned GroupCode(QStringView group)
{
    // The first symbol picks the layout, and the group must hold four symbols; "gg41" reads 4*16+1
    // = 0x41.
    if (group[0] == QLatin1Char('g'))
        return DigitValue(group[2]) * 16 + DigitValue(group[3]);
    if (group[0] == QLatin1Char('h'))
        return DigitValue(group[3]);
    return DigitValue(group[0]) * 4096 + DigitValue(group[1]) * 256 + DigitValue(group[2]) * 16
        + DigitValue(group[3]);
}

} // namespace

QString EncodeServerText(const QString& text)
{
    CodePage932 codePage;
    QString result;
    result.reserve(text.size() * 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // A lone surrogate has no code and so becomes '?'.
        AppendGroup(result, codePage.CodeOf(codePoint));
    }
    // Each "FFFF" in the encoded text is cut out, and the search restarts from the beginning after
    // every cut.
    for (qsizetype at = result.indexOf(QLatin1String("FFFF")); at >= 0;
         at = result.indexOf(QLatin1String("FFFF")))
        result.remove(at, 4);
    return result;
}

QString DecodeServerText(const QString& encoded)
{
    CodePage932 codePage;
    QString result;
    result.reserve(encoded.size() / 4);
    // Four symbols per step: ten symbols make two groups, and the last two symbols are dropped.
    for (qsizetype at = 0; at + 4 <= encoded.size(); at += 4) {
        const char32_t character = codePage.CharacterOf(GroupCode(QStringView(encoded).mid(at, 4)));
        result.append(QChar::fromUcs4(character));
    }
    return result;
}

QByteArray ToCodePage932(const QString& text)
{
    CodePage932 codePage;
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const unsigned code = codePage.CodeOf(codePoint);
        // 0x8140 appends 0x81 then 0x40; a one-byte code appends only its low byte.
        if (code > 0xFF)
            bytes.append(static_cast<char>(code >> 8));
        bytes.append(static_cast<char>(code & 0xFF));
    }
    return bytes;
}

QString FromCodePage932(const QByteArray& bytes)
{
    CodePage932 codePage;
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        unsigned code = static_cast<unsigned char>(bytes[at]);
        // Lead bytes of the two-byte characters.
        const bool lead = (code >= 0x81 && code <= 0x9F) || (code >= 0xE0 && code <= 0xFC);
        // A lead byte that ends the input is passed alone, which CharacterOf turns into U+FFFD.
        if (lead && at + 1 < bytes.size())
            code = code * 256 + static_cast<unsigned char>(bytes[++at]);
        text.append(QChar::fromUcs4(codePage.CharacterOf(code)));
    }
    return text;
}

} // namespace tsukikage
