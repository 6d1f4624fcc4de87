#pragma once

#include <QString>
#include <QStringView>

namespace tsukikage::fuzz {

// The server text form's rules, written out once more on their own so the
// targets can hold the codec against them.

// "1"-"9" and "A"-"F" count their value; every other symbol, "0" and
// lower-case digits among them, counts 0.
inline unsigned SymbolValue(QChar symbol)
{
    const char16_t u = symbol.unicode();
    if (u >= u'1' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return 0;
}

// The code a 4-symbol group stands for: "g?XY" is XY, "h??X" is X, anything
// else four digits.
inline unsigned GroupValue(QStringView group)
{
    if (group[0] == u'g')
        return SymbolValue(group[2]) * 16 + SymbolValue(group[3]);
    if (group[0] == u'h')
        return SymbolValue(group[3]);
    return SymbolValue(group[0]) * 4096 + SymbolValue(group[1]) * 256 + SymbolValue(group[2]) * 16
        + SymbolValue(group[3]);
}

inline bool IsUpperHexDigit(QChar symbol)
{
    const char16_t u = symbol.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F');
}

// A first byte that starts a two-byte character of code page 932.
inline bool IsLeadByte(unsigned byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The one form the encoder writes for a code: "hhhX" below 0x10, "ggXY" up to
// 0xFF, four digits with a lead byte above.
inline bool IsEncoderGroup(QStringView group)
{
    if (group.size() != 4)
        return false;
    if (group.startsWith(u"hhh"))
        return IsUpperHexDigit(group[3]);
    if (group.startsWith(u"gg"))
        return IsUpperHexDigit(group[2]) && group[2] != u'0' && IsUpperHexDigit(group[3]);
    for (const QChar symbol : group) {
        if (!IsUpperHexDigit(symbol))
            return false;
    }
    return IsLeadByte(GroupValue(group) >> 8);
}

} // namespace tsukikage::fuzz
