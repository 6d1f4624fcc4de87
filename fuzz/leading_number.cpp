// LeadingNumber on any text, held against strtod of the same number prefix
// in the C locale: blanks and tabs skipped, an optional sign, digits with an
// optional fraction, at least one digit. Without such a prefix the result is
// exactly 0; it is never NaN. strtod rounds correctly, so the two must agree
// to the last bit (both give infinity past the double range, both 0 or the
// nearest subnormal below it).
#include "FuzzCheck.h"

#include "core/LeadingNumber.h"

#include <QString>

#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>

using namespace tsukikage;
using namespace tsukikage::fuzz;

namespace {

std::optional<std::string> NumberPrefix(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    std::string prefix;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        prefix += char(text[i++].unicode());
    bool digits = false;
    const auto takeDigits = [&] {
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, digits = true)
            prefix += char(text[i].unicode());
    };
    takeDigits();
    if (i < text.size() && text[i] == u'.') {
        prefix += '.';
        ++i;
        takeDigits();
    }
    if (!digits)
        return std::nullopt;
    return prefix;
}

double Reference(const std::string& prefix)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double value = strtod_l(prefix.c_str(), &end, cLocale);
    FUZZ_CHECK(end == prefix.c_str() + prefix.size(), "strtod stopped early in " + prefix);
    return value;
}

void CheckText(const QString& text)
{
    const double value = LeadingNumber(text);
    FUZZ_CHECK(!std::isnan(value), Shown(text));
    const std::optional<std::string> prefix = NumberPrefix(text);
    if (!prefix) {
        FUZZ_CHECK(value == 0 && !std::signbit(value), Shown(text) + " -> " + std::to_string(value));
        return;
    }
    const double expected = Reference(*prefix);
    char detail[128];
    std::snprintf(detail, sizeof detail, " -> %.17g, strtod %.17g", value, expected);
    // -0 and 0 are the same number here.
    FUZZ_CHECK(value == expected, Shown(text) + detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    // Answers arrive one byte per character; UTF-8 brings other digits (full
    // width, Arabic-Indic) that must not count.
    CheckText(QString::fromLatin1(bytes, qsizetype(size)));
    CheckText(QString::fromUtf8(bytes, qsizetype(size)));
    return 0;
}
