// The group server's repeating schedule as a pure function: the first start
// after a moment, from the weekdays, the start times of the day and the
// days off, in local time. The test sets a time zone without DST (JST), so
// every expectation is a plain wall time.

#include "server/base/Schedule.h"

#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace tsukikage::server;

namespace {

// Parses "YYYY-MM-DD HH:MM:SS" as a wall time in the zone set by initTestCase. Splitting on dash,
// space and colon gives six fields, so "2026-12-13 19:30:00" becomes year 126, month index 11, day
// 13, 19:30:00. The fields are not validated.
std::chrono::system_clock::time_point Local(const QString& text)
{
    // "YYYY-MM-DD HH:MM:SS" in the test's zone.
    std::tm tm {};
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[- :]")));
    tm.tm_year = parts[0].toInt() - 1900;
    tm.tm_mon = parts[1].toInt() - 1;
    tm.tm_mday = parts[2].toInt();
    tm.tm_hour = parts[3].toInt();
    tm.tm_min = parts[4].toInt();
    tm.tm_sec = parts[5].toInt();
    // A value of -1 lets mktime decide whether DST applies. Under JST-9 it never does, so each
    // wall time maps to exactly one instant.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data supplies the rows that its
// same-named test slot fetches one at a time.
class TestServerSchedule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void nextStart_data();
    void nextStart();
    void timesAndDates_data();
    void timesAndDates();
};

// Runs before every test, so Local, LocalDate and LocalDateTime all see the same fixed zone.
void TestServerSchedule::initTestCase()
{
    // Japan: UTC+9 all year.
    qputenv("TZ", "JST-9");
    // tzset makes the C library reread TZ. Without it, mktime and local-time conversion could keep
    // the previously loaded zone.
    tzset();
    // This round trip through Local and LocalDateTime checks that both sides agree on the zone
    // before any schedule row is judged.
    QCOMPARE(QString::fromStdString(LocalDateTime(Local(QStringLiteral("2026-12-13 19:30:00")))),
        QStringLiteral("2026-12-13 19:30:00"));
}

void TestServerSchedule::nextStart_data()
{
    QTest::addColumn<QString>("weekdays");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QStringList>("daysOff");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("next"); // "" when none

    // 2026-12-13 is a Sunday (1), 12-15 a Tuesday (3), 12-18 a Friday (6).
    const QStringList evening { QStringLiteral("19:30") };
    // Weekday digits run from 1 for Sunday to 7 for Saturday. At noon, today's 19:30 start is
    // still ahead.
    QTest::newRow("later today") << "1234567" << evening << QStringList() << "2026-12-13 12:00:00"
                                 << "2026-12-13 19:30:00";
    // A start equal to the given moment does not count, so the result is strictly after it.
    QTest::newRow("at the start: the next day's")
        << "1234567" << evening << QStringList() << "2026-12-13 19:30:00"
        << "2026-12-14 19:30:00";
    QTest::newRow("a second before") << "1234567" << evening << QStringList() << "2026-12-13 19:29:59"
                                     << "2026-12-13 19:30:00";
    // "36" means Tuesday and Friday. From Sunday noon, the first group day is Tuesday the 15th.
    QTest::newRow("not a group day") << "36" << evening << QStringList() << "2026-12-13 12:00:00"
                                     << "2026-12-15 19:30:00";
    QTest::newRow("tuesday after the start") << "36" << evening << QStringList() << "2026-12-15 19:45:00"
                                             << "2026-12-18 19:30:00";
    // From Friday the 18th, past its start, the search wraps the week to Tuesday the 22nd, four
    // days on.
    QTest::newRow("week wraps: friday to tuesday")
        << "36" << evening << QStringList() << "2026-12-18 21:00:00"
        << "2026-12-22 19:30:00";
    QTest::newRow("saturday to sunday") << "17" << evening << QStringList() << "2026-12-19 20:00:00"
                                        << "2026-12-20 19:30:00";
    // The times are listed out of order, yet the earliest start after 19:31 is chosen, so list
    // order does not matter.
    QTest::newRow("several a day: the second")
        << "1234567" << QStringList { QStringLiteral("21:00"), QStringLiteral("19:30") } << QStringList()
        << "2026-12-13 19:31:00"
        << "2026-12-13 21:00:00";
    // Exactly at the last start of the only weekday, the next start is the first time of the
    // following Sunday.
    QTest::newRow("several a day: after the last")
        << "1" << QStringList { QStringLiteral("19:30"), QStringLiteral("21:00:30") } << QStringList()
        << "2026-12-13 21:00:30"
        << "2026-12-20 19:30:00";
    QTest::newRow("day off skipped") << "36" << evening << QStringList { QStringLiteral("2026-12-15") }
                                     << "2026-12-14 08:00:00"
                                     << "2026-12-18 19:30:00";
    QTest::newRow("days off in a row, over the year's end")
        << "1234567" << evening
        << QStringList { QStringLiteral("2026-12-31"), QStringLiteral("2027-01-01"),
               QStringLiteral("2027-01-02") }
        << "2026-12-30 20:00:00"
        << "2027-01-03 19:30:00";
    // A day off removes the whole date, even when the search begins at midnight.
    QTest::newRow("a day off today only")
        << "1234567" << evening << QStringList { QStringLiteral("2026-12-13") } << "2026-12-13 00:00:00"
        << "2026-12-14 19:30:00";
    // One second before Monday, the Monday 00:00 start is found on the next calendar day.
    QTest::newRow("midnight start") << "2" << QStringList { QStringLiteral("00:00") } << QStringList()
                                    << "2026-12-13 23:59:59"
                                    << "2026-12-14 00:00:00";
    QTest::newRow("month end") << "1234567" << evening << QStringList() << "2027-02-28 20:00:00"
                               << "2027-03-01 19:30:00";
    // An empty schedule yields no start, which the test compares as an empty string.
    QTest::newRow("no start times") << "1234567" << QStringList() << QStringList() << "2026-12-13 12:00:00"
                                    << "";
    QTest::newRow("no weekdays") << "" << evening << QStringList() << "2026-12-13 12:00:00"
                                 << "";
    // Builds 400 consecutive dates by stepping 24 hours from noon. With no DST, each step lands on
    // the next date.
    QStringList everyDay;
    for (int day = 0; day < 400; ++day)
        everyDay << QString::fromStdString(
            LocalDate(Local(QStringLiteral("2026-12-13 12:00:00")) + std::chrono::hours(24 * day)));
    QTest::newRow("every day off for over a year")
        << "1234567" << evening << everyDay << "2026-12-13 12:00:00"
        << "";
}

// Builds a Schedule from the row. An unparseable time fails the row at QVERIFY before NextStart
// runs.
void TestServerSchedule::nextStart()
{
    QFETCH(QString, weekdays);
    QFETCH(QStringList, times);
    QFETCH(QStringList, daysOff);
    QFETCH(QString, after);
    QFETCH(QString, next);
    Schedule schedule;
    schedule.weekdays = weekdays.toStdString();
    for (const QString& time : times) {
        const auto second = ParseTimeOfDay(time.toStdString());
        QVERIFY(second);
        schedule.startTimes.push_back(*second);
    }
    for (const QString& day : daysOff)
        schedule.daysOff.push_back(day.toStdString());
    const auto start = NextStart(schedule, Local(after));
    // A found start is printed as local wall time. No start prints as an empty string, matching
    // the "" rows.
    QCOMPARE(start ? QString::fromStdString(LocalDateTime(*start)) : QString(), next);
}

// Each text goes through both parsers. The time column is the parsed time read back, and the date
// column is what IsDate returns.
void TestServerSchedule::timesAndDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("time"); // as read back, "" when refused
    QTest::addColumn<bool>("date");

    QTest::newRow("hours and minutes") << "19:30"
                                       << "19:30:00" << false;
    // A single-digit hour is accepted and read back zero-padded, as "09:05:07".
    QTest::newRow("with seconds") << "9:05:07"
                                  << "09:05:07" << false;
    // Hours run only from 0 to 23, so "24:00" is refused.
    QTest::newRow("hour 24") << "24:00"
                             << "" << false;
    QTest::newRow("minute 60") << "19:60"
                               << "" << false;
    QTest::newRow("no colon") << "1930"
                              << "" << false;
    QTest::newRow("a date") << "2026-12-29"
                            << "" << true;
    QTest::newRow("leap day") << "2028-02-29"
                              << "" << true;
    // IsDate checks the real calendar: 2028 has a February 29, but 2027 does not.
    QTest::newRow("no leap day") << "2027-02-29"
                                 << "" << false;
    QTest::newRow("month 13") << "2026-13-01"
                              << "" << false;
    QTest::newRow("day 31 of a 30-day month") << "2026-11-31"
                                              << "" << false;
    QTest::newRow("slashes") << "2026/12/29"
                             << "" << false;
}

void TestServerSchedule::timesAndDates()
{
    QFETCH(QString, text);
    QFETCH(QString, time);
    QFETCH(bool, date);
    const auto second = ParseTimeOfDay(text.toStdString());
    QCOMPARE(second ? QString::fromStdString(TimeOfDayText(*second)) : QString(), time);
    QCOMPARE(IsDate(text.toStdString()), date);
}

// Generates a main without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestServerSchedule)
#include "test_server_schedule.moc"
