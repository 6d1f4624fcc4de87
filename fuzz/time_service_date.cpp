// DateFromTimeServiceAnswer on any answer. The result is exactly
// "1900/01/01" or a real yyyy/mm/dd date from 2021/01/01 on (and, ten digits
// at most, before 2287). Where the ten-character window after "st" starts
// with a digit, the date is also worked out here on its own: the digit run
// as seconds since 1970, plus nine hours, turned into a calendar date.
#include "FuzzCheck.h"

#include "core/TimeServiceDate.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>

using namespace tsukikage;
using namespace tsukikage::fuzz;

namespace {

const QString kNoDate = QStringLiteral("1900/01/01");

struct Date {
    long long year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (the civil-from-days
// method: eras of 400 years).
Date DateOfDay(long long days)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return { (long long)yearOfEra + era * 400 + (month <= 2), month, day };
}

bool IsDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'9';
}

bool IsRealDate(const QString& text)
{
    if (text.size() != 10 || text[4] != u'/' || text[7] != u'/')
        return false;
    for (const int i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (!IsDigit(text[i]))
            return false;
    }
    const int year = text.left(4).toInt();
    const int month = text.mid(5, 2).toInt();
    const int day = text.mid(8, 2).toInt();
    static const int daysIn[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= daysIn[month - 1] + (month == 2 && leap);
}

void CheckAnswer(const QString& answer)
{
    const QString date = DateFromTimeServiceAnswer(answer);
    if (date != kNoDate) {
        FUZZ_CHECK(IsRealDate(date), Shown(answer) + " -> " + Shown(date));
        FUZZ_CHECK(date >= QStringLiteral("2021/01/01") && date < QStringLiteral("2287/01/01"),
            Shown(answer) + " -> " + Shown(date));
    }

    const qsizetype key = answer.indexOf(QStringLiteral("st"));
    const QString window = answer.mid(key >= 0 ? key + 5 : 4, 10);
    if (window.isEmpty() || !IsDigit(window[0]))
        return;
    long long seconds = 0;
    for (qsizetype i = 0; i < window.size() && IsDigit(window[i]); ++i)
        seconds = seconds * 10 + (window[i].unicode() - u'0');
    const Date day = DateOfDay((seconds + 9 * 3600) / 86400);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld/%02u/%02u", day.year, day.month, day.day);
    QString expected = QString::fromLatin1(text);
    if (expected < QStringLiteral("2021/01/01"))
        expected = kNoDate;
    FUZZ_CHECK(date == expected, Shown(answer) + " -> " + Shown(date) + ", expected " + Shown(expected));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    CheckAnswer(QString::fromLatin1(bytes, qsizetype(size)));
    CheckAnswer(QString::fromUtf8(bytes, qsizetype(size)));
    return 0;
}
