#include "core/TimeServiceDate.h"

#include "core/Constants.h"
#include "core/LeadingNumber.h"

#include <chrono>
#include <cmath>

namespace tsukikage {

QString DateFromTimeServiceAnswer(const QString& answer)
{
    // The digits of "st" start 5 characters after its "s": the closing
    // quote, the colon and one blank lie between. Without "st" the window
    // starts at the answer's 5th character.
    const qsizetype key = answer.indexOf(QStringLiteral("st"));
    const qsizetype start = key >= 0 ? key + 5 : 4;
    const double seconds = std::floor(LeadingNumber(answer.mid(start, 10)));
    // Ten characters hold no more than 10^10 seconds (year 2286); anything
    // outside that range is no time at all.
    if (!(seconds >= 0 && seconds < 1e10))
        return QString(kNoDate);

    using namespace std::chrono;
    const sys_seconds japan { std::chrono::seconds(static_cast<long long>(seconds) + 32400) };
    const year_month_day date { floor<days>(japan) };
    const QString text = QStringLiteral("%1/%2/%3")
                             .arg(static_cast<int>(date.year()), 4, 10, QLatin1Char('0'))
                             .arg(static_cast<unsigned>(date.month()), 2, 10, QLatin1Char('0'))
                             .arg(static_cast<unsigned>(date.day()), 2, 10, QLatin1Char('0'));
    return text < QStringLiteral("2021/01/01") ? QString(kNoDate) : text;
}

} // namespace tsukikage
