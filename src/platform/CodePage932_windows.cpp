#include "platform/CodePage932.h"

#include <windows.h>

namespace tsukikage {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr UINT kCodePage = 932;

// Characters glibc's CP932 takes as their code page 932 look-alikes and the
// Windows tables (without best fit) refuse: the JIS X 0208 forms of the same
// marks. The same text must reach the server as the same codes from either
// platform.
struct Alias {
    char32_t codePoint;
    unsigned code;
};
constexpr Alias kJisForms[] = {
    { 0x00A2, 0x8191 }, // ¢ as ￠
    { 0x00A3, 0x8192 }, // £ as ￡
    { 0x00A5, 0x5C }, // ¥ as the yen sign of JIS X 0201
    { 0x00AC, 0x81CA }, // ¬ as ￢
    { 0x2014, 0x815C }, // — as ―
    { 0x2016, 0x8161 }, // ‖ as ∥
    { 0x203E, 0x7E }, // ‾ as the overline of JIS X 0201
    { 0x2212, 0x817C }, // − as －
    { 0x301C, 0x8160 }, // 〜 as ～
};

// Single bytes Windows gives a character of their own and glibc does not:
// 0x80 (U+0080) and 0xA0, 0xFD to 0xFF (private use U+F8F0 to U+F8F3).
bool IsWindowsOnlyByte(unsigned code)
{
    return code == 0x80 || code == 0xA0 || (code >= 0xFD && code <= 0xFF);
}

} // namespace

struct CodePage932::Converters { };

CodePage932::CodePage932() = default;

CodePage932::~CodePage932() = default;

unsigned CodePage932::CodeOf(char32_t codePoint)
{
    for (const Alias& alias : kJisForms) {
        if (alias.codePoint == codePoint)
            return alias.code;
    }
    wchar_t in[2];
    int inLength = 0;
    if (codePoint > 0xFFFF) {
        if (codePoint > 0x10FFFF)
            return '?';
        in[inLength++] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
        in[inLength++] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
        in[inLength++] = static_cast<wchar_t>(codePoint);
    }
    char out[8];
    BOOL usedDefault = FALSE;
    // Without best fit: a character with no code of its own is refused, not
    // replaced by a look-alike (é by e).
    const int length = WideCharToMultiByte(
        kCodePage, WC_NO_BEST_FIT_CHARS, in, inLength, out, sizeof out, nullptr, &usedDefault);
    if (usedDefault || length < 1 || length > 2)
        return '?';
    const unsigned code = length == 1
        ? static_cast<unsigned char>(out[0])
        : static_cast<unsigned char>(out[0]) * 256u + static_cast<unsigned char>(out[1]);
    if (length == 1 && IsWindowsOnlyByte(code))
        return '?';
    return code;
}

char32_t CodePage932::CharacterOf(unsigned code)
{
    if (IsWindowsOnlyByte(code))
        return kReplacement;
    char in[2];
    int inLength = 0;
    if (code > 0xFF)
        in[inLength++] = static_cast<char>(code >> 8);
    in[inLength++] = static_cast<char>(code & 0xFF);
    wchar_t out[4];
    const int length = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, in, inLength, out, 4);
    if (length != 1)
        return kReplacement;
    return static_cast<char32_t>(out[0]);
}

} // namespace tsukikage
