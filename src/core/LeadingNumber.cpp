#include "core/LeadingNumber.h"

#include <charconv>
#include <cmath>
#include <string>

namespace tsukikage {

namespace {

bool IsDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'9';
}

} // namespace

double LeadingNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;

    // The number's prefix as ASCII: [-]digits[.digits]. from_chars takes no
    // "+", so a plus sign is only skipped.
    std::string number;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            number.push_back('-');
        ++i;
    }
    bool anyDigit = false;
    for (; i < n && IsDigit(text[i]); ++i) {
        number.push_back(static_cast<char>(text[i].unicode()));
        anyDigit = true;
    }
    if (i < n && text[i] == u'.') {
        number.push_back('.');
        for (++i; i < n && IsDigit(text[i]); ++i) {
            number.push_back(static_cast<char>(text[i].unicode()));
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return 0;

    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too many digits for a double: a huge number keeps its sign; one too
        // small to represent is 0.
        const bool negative = number.front() == '-';
        const bool tiny = number.find_first_not_of("-0.") != std::string::npos
            && number.find('.') != std::string::npos && number.find_first_of("123456789") > number.find('.');
        if (tiny)
            return 0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return error == std::errc() ? value : 0;
}

std::optional<double> WholeNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Blanks, a sign, digits, an optional fraction: exactly what
    // LeadingNumber reads, with nothing left over.
    qsizetype i = 0;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-'))
        ++i;
    bool anyDigit = false;
    for (; i < trimmed.size() && IsDigit(trimmed[i]); ++i)
        anyDigit = true;
    if (i < trimmed.size() && trimmed[i] == u'.')
        for (++i; i < trimmed.size() && IsDigit(trimmed[i]); ++i)
            anyDigit = true;
    if (!anyDigit || i != trimmed.size())
        return std::nullopt;
    return LeadingNumber(trimmed);
}

} // namespace tsukikage
