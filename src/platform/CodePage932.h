#pragma once

#include <memory>

namespace tsukikage {

// Code page 932 (Japanese Shift-JIS as Windows has it) one character at a
// time, in both directions: the code page of the server's texts and of the
// client's local text files. Linux converts with glibc's iconv "CP932",
// Windows with the system's code page 932 tables; both give the same codes
// for every character (a table test runs on both).
class CodePage932 {
public:
    CodePage932();
    ~CodePage932();
    CodePage932(const CodePage932&) = delete;
    CodePage932& operator=(const CodePage932&) = delete;

    // The code of one code point: one byte (below 0x100) or two (lead byte
    // first, 0x8140 and up). 0x3F ("?") when the code page has none.
    unsigned CodeOf(char32_t codePoint);

    // The code point of a code of one or two bytes; U+FFFD when the code is
    // not exactly one character (a lone lead byte, a bad trail byte, two
    // single-byte characters).
    char32_t CharacterOf(unsigned code);

private:
    struct Converters;
    std::unique_ptr<Converters> converters_;
};

} // namespace tsukikage
