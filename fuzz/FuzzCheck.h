#pragma once

#include <QString>

#include <cstdio>
#include <string>

namespace tsukikage::fuzz {

// A text with every character outside printable ASCII as \x.. or \u...., so a
// report shows exactly what was compared.
inline std::string Shown(const QString& text)
{
    std::string out = "\"";
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        char buffer[8];
        if (u >= 0x20 && u < 0x7f && u != u'"' && u != u'\\')
            out += static_cast<char>(u);
        else if (u < 0x100)
            std::snprintf(buffer, sizeof buffer, "\\x%02X", unsigned(u)), out += buffer;
        else
            std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(u)), out += buffer;
    }
    return out + "\"";
}

[[noreturn]] inline void Violated(
    const char* file, int line, const char* condition, const std::string& detail)
{
    std::fprintf(stderr, "\n%s:%d: property violated: %s\n  %s\n", file, line, condition, detail.c_str());
    std::fflush(stderr);
    // A trap ends the run as a crash, so libFuzzer keeps the input that caused it.
    __builtin_trap();
}

} // namespace tsukikage::fuzz

// Checks a property of the code under test; `detail` is only built when it fails.
#define FUZZ_CHECK(condition, detail)                                                                        \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::tsukikage::fuzz::Violated(__FILE__, __LINE__, #condition, (detail));                           \
    } while (0)
