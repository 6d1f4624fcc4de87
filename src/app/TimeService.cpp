#include "app/TimeService.h"

#include "app/Client.h"
#include "net/Fetch.h"

#include <chrono>

namespace tsukikage {

namespace {

const QString kNoDate = QStringLiteral("1900/01/01");

// The leading decimal digits of a text as a whole number, 0 when none.
long long LeadingDigits(const QString& text)
{
    long long value = 0;
    for (const QChar ch : text) {
        if (ch < u'0' || ch > u'9')
            break;
        value = value * 10 + (ch.unicode() - u'0');
    }
    return value;
}

} // namespace

QString DateFromTimeServiceAnswer(const QString& answer)
{
    // The digits of "st" start 5 characters after its "s": the closing
    // quote, the colon and one blank lie between. Without "st" the window
    // starts at the answer's 5th character.
    const qsizetype key = answer.indexOf(QStringLiteral("st"));
    const qsizetype start = key >= 0 ? key + 5 : 4;
    const long long seconds = LeadingDigits(answer.mid(start, 10));

    using namespace std::chrono;
    const sys_seconds japan { std::chrono::seconds(seconds + 32400) };
    const year_month_day date { floor<days>(japan) };
    const QString text = QStringLiteral("%1/%2/%3")
                             .arg(static_cast<int>(date.year()), 4, 10, QLatin1Char('0'))
                             .arg(static_cast<unsigned>(date.month()), 2, 10, QLatin1Char('0'))
                             .arg(static_cast<unsigned>(date.day()), 2, 10, QLatin1Char('0'));
    return text < QStringLiteral("2021/01/01") ? kNoDate : text;
}

void serbertime(Client& c)
{
    c.ServerDate = QStringLiteral("2000/01/01");
    const QString answer = HttpGetText(c, c.TimeServiceUrl).value_or(QString());
    c.ServerDate = DateFromTimeServiceAnswer(answer);
}

} // namespace tsukikage
