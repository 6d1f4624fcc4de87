#include "net/ServerTextCodec.h"

#include <QtEndian>
#include <QtGlobal>

#include <cerrno>
#include <iconv.h>

namespace tsukikage {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One iconv descriptor for a whole text; converts one character at a time,
// so a bad character cannot disturb its neighbours.
class Converter {
public:
    Converter(const char* to, const char* from)
        : cd_(iconv_open(to, from))
    {
        if (!valid())
            qWarning("iconv cannot convert %s to %s", from, to);
    }
    ~Converter()
    {
        if (valid())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of in; returns the number of bytes written to out, or -1.
    int Convert(const char* in, size_t inLength, char* out, size_t outCapacity)
    {
        if (!valid())
            return -1;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in);
        char* outPtr = out;
        size_t outLeft = outCapacity;
        if (iconv(cd_, &inPtr, &inLength, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLength != 0)
            return -1;
        return static_cast<int>(outCapacity - outLeft);
    }

private:
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    iconv_t cd_;
};

// The code page 932 code of one code point; '?' when it has none.
unsigned CodeOf(Converter& toCp932, char32_t codePoint)
{
    const quint32 in = qToLittleEndian(static_cast<quint32>(codePoint));
    unsigned char out[8];
    const int length = toCp932.Convert(
        reinterpret_cast<const char*>(&in), sizeof in, reinterpret_cast<char*>(out), sizeof out);
    if (length == 1)
        return out[0];
    if (length == 2)
        return out[0] * 256u + out[1];
    return '?';
}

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
    return static_cast<unsigned>(digits.indexOf(symbol, 0, Qt::CaseSensitive) + 1);
}

unsigned GroupCode(QStringView group)
{
    if (group[0] == QLatin1Char('g'))
        return DigitValue(group[2]) * 16 + DigitValue(group[3]);
    if (group[0] == QLatin1Char('h'))
        return DigitValue(group[3]);
    return DigitValue(group[0]) * 4096 + DigitValue(group[1]) * 256 + DigitValue(group[2]) * 16
        + DigitValue(group[3]);
}

// A code that is not exactly one code page 932 character (stray or lone lead
// byte, or two bytes that are two characters) becomes U+FFFD.
char32_t CharacterOf(Converter& fromCp932, unsigned code)
{
    char in[2];
    size_t inLength = 0;
    if (code > 0xFF)
        in[inLength++] = static_cast<char>(code >> 8);
    in[inLength++] = static_cast<char>(code & 0xFF);
    quint32 out[2];
    if (fromCp932.Convert(in, inLength, reinterpret_cast<char*>(out), sizeof out) != sizeof out[0])
        return kReplacement;
    return static_cast<char32_t>(qFromLittleEndian(out[0]));
}

} // namespace

QString EncodeServerText(const QString& text)
{
    Converter toCp932("CP932", "UTF-32LE");
    QString result;
    result.reserve(text.size() * 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // A lone surrogate is refused by iconv and so becomes '?'.
        AppendGroup(result, CodeOf(toCp932, codePoint));
    }
    for (qsizetype at = result.indexOf(QLatin1String("FFFF")); at >= 0;
         at = result.indexOf(QLatin1String("FFFF")))
        result.remove(at, 4);
    return result;
}

QString DecodeServerText(const QString& encoded)
{
    Converter fromCp932("UTF-32LE", "CP932");
    QString result;
    result.reserve(encoded.size() / 4);
    for (qsizetype at = 0; at + 4 <= encoded.size(); at += 4) {
        const char32_t character = CharacterOf(fromCp932, GroupCode(QStringView(encoded).mid(at, 4)));
        result.append(QChar::fromUcs4(character));
    }
    return result;
}

QByteArray ToCodePage932(const QString& text)
{
    Converter toCp932("CP932", "UTF-32LE");
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const unsigned code = CodeOf(toCp932, codePoint);
        if (code > 0xFF)
            bytes.append(static_cast<char>(code >> 8));
        bytes.append(static_cast<char>(code & 0xFF));
    }
    return bytes;
}

QString FromCodePage932(const QByteArray& bytes)
{
    Converter fromCp932("UTF-32LE", "CP932");
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        unsigned code = static_cast<unsigned char>(bytes[at]);
        // Lead bytes of the two-byte characters.
        const bool lead = (code >= 0x81 && code <= 0x9F) || (code >= 0xE0 && code <= 0xFC);
        if (lead && at + 1 < bytes.size())
            code = code * 256 + static_cast<unsigned char>(bytes[++at]);
        text.append(QChar::fromUcs4(CharacterOf(fromCp932, code)));
    }
    return text;
}

} // namespace tsukikage
