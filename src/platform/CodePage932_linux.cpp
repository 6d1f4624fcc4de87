/*
 * Implements CodePage932 with two iconv descriptors, one per direction, kept for the object's
 * life. Each character is a whole-input conversion between one little-endian UTF-32 unit and one
 * or two bytes.
 */
#include "platform/CodePage932.h"

#include <QtEndian>
#include <QtGlobal>

#include <iconv.h>

namespace tsukikage {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One iconv descriptor; converts a whole input or fails.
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
        // Resets the descriptor's shift state so that an earlier failed call leaves nothing
        // behind.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in);
        char* outPtr = out;
        size_t outLeft = outCapacity;
        // Input left unconverted also counts as failure, so a partial result is never returned.
        if (iconv(cd_, &inPtr, &inLength, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLength != 0)
            return -1;
        return static_cast<int>(outCapacity - outLeft);
    }

private:
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    iconv_t cd_;
};

} // namespace

struct CodePage932::Converters {
    // UTF-32LE matches the little-endian words that CodeOf and CharacterOf pass in and read out.
    Converter toCp932 { "CP932", "UTF-32LE" };
    Converter fromCp932 { "UTF-32LE", "CP932" };
};

CodePage932::CodePage932()
    : converters_(std::make_unique<Converters>())
{
}

CodePage932::~CodePage932() = default;

unsigned CodePage932::CodeOf(char32_t codePoint)
{
    // A lone surrogate is refused by iconv and so becomes '?'.
    const quint32 in = qToLittleEndian(static_cast<quint32>(codePoint));
    unsigned char out[8];
    const int length = converters_->toCp932.Convert(
        reinterpret_cast<const char*>(&in), sizeof in, reinterpret_cast<char*>(out), sizeof out);
    // Only one or two output bytes make a code: 0x82 then 0xCD gives 0x82CD, and anything else
    // gives '?'.
    if (length == 1)
        return out[0];
    if (length == 2)
        return out[0] * 256u + out[1];
    return '?';
}

char32_t CodePage932::CharacterOf(unsigned code)
{
    char in[2];
    size_t inLength = 0;
    if (code > 0xFF)
        in[inLength++] = static_cast<char>(code >> 8);
    in[inLength++] = static_cast<char>(code & 0xFF);
    quint32 out[2];
    // Exactly one 4-byte unit must come out. Two single-byte characters, as 0x4142 decodes, give 8
    // bytes, and a failure gives -1; both return U+FFFD.
    if (converters_->fromCp932.Convert(in, inLength, reinterpret_cast<char*>(out), sizeof out)
        != sizeof out[0])
        return kReplacement;
    return static_cast<char32_t>(qFromLittleEndian(out[0]));
}

} // namespace tsukikage
