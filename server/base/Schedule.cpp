/*
 * Finds the next start of a repeating schedule in the server's local time, and converts between
 * text and the values a Schedule holds. NextStart walks forward one day at a time from the given
 * moment, lets mktime normalise each candidate day, skips days whose weekday digit is not listed
 * or whose date is a day off, and tries that day's start times in ascending order. Days off are
 * compared as text, so they match only in the zero-padded "YYYY-MM-DD" form this file prints.
 */
#include "server/base/Schedule.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <regex>

namespace tsukikage::server {

namespace {

std::tm LocalTm(std::chrono::system_clock::time_point when)
{
    const std::time_t time = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    localtime_r(&time, &local);
    return local;
}

// The longest run of days looked at: a year of days off and a week more.
constexpr int kDaysAhead = 366 + 7;

} // namespace

std::optional<std::chrono::system_clock::time_point> NextStart(
    const Schedule& schedule, std::chrono::system_clock::time_point after)
{
    if (schedule.weekdays.empty() || schedule.startTimes.empty())
        return std::nullopt;
    // Sorted, so the first start found after the moment on a day is also that day's earliest.
    std::vector<int> times = schedule.startTimes;
    std::sort(times.begin(), times.end());
    const std::tm today = LocalTm(after);
    // Offset 0 is the moment's own day; its start times at or before the moment fail the start >
    // after test below.
    for (int offset = 0; offset <= kDaysAhead; ++offset) {
        // Noon of the day: mktime normalises the day of the month, and noon
        // is never in a DST change.
        std::tm day = today;
        day.tm_mday += offset;
        day.tm_hour = 12;
        day.tm_min = 0;
        day.tm_sec = 0;
        day.tm_isdst = -1;
        // A day mktime cannot represent ends the search with no start.
        if (std::mktime(&day) == -1)
            return std::nullopt;
        // tm_wday counts from Sunday as 0, so Sunday is '1' and Saturday (6) is '7', the
        // Schedule's digits.
        const char weekday = static_cast<char>('1' + day.tm_wday);
        if (schedule.weekdays.find(weekday) == std::string::npos)
            continue;
        char date[48];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
        if (std::find(schedule.daysOff.begin(), schedule.daysOff.end(), date) != schedule.daysOff.end())
            continue;
        for (const int second : times) {
            std::tm at = day;
            // For example, 70200 seconds gives hour 19, minute 1170 % 60 = 30, second 0: 19:30:00.
            at.tm_hour = second / 3600;
            at.tm_min = second / 60 % 60;
            at.tm_sec = second % 60;
            at.tm_isdst = -1;
            const std::time_t time = std::mktime(&at);
            if (time == -1)
                continue;
            const auto start = std::chrono::system_clock::from_time_t(time);
            if (start > after)
                return start;
        }
    }
    return std::nullopt;
}

std::optional<int> ParseTimeOfDay(const std::string& text)
{
    // regex_match must match the whole text: "7:05" and "07:05:30" pass, "7:5" does not.
    static const std::regex form(R"(([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?)");
    std::smatch match;
    if (!std::regex_match(text, match, form))
        return std::nullopt;
    const int hours = std::stoi(match[1].str());
    const int minutes = std::stoi(match[2].str());
    const int seconds = match[3].matched ? std::stoi(match[3].str()) : 0;
    // Each field is checked against its range, so "24:00" is refused; "7:05" gives 25500.
    if (hours > 23 || minutes > 59 || seconds > 59)
        return std::nullopt;
    return hours * 3600 + minutes * 60 + seconds;
}

std::string TimeOfDayText(int secondOfDay)
{
    char text[16];
    // The hour is taken modulo 100 so it never exceeds two digits; 86399 prints "23:59:59".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", secondOfDay / 3600 % 100, secondOfDay / 60 % 60,
        secondOfDay % 60);
    return text;
}

bool IsDate(const std::string& text)
{
    static const std::regex form(R"(([0-9]{4})-([0-9]{2})-([0-9]{2}))");
    std::smatch match;
    if (!std::regex_match(text, match, form))
        return false;
    const int year = std::stoi(match[1].str());
    const int month = std::stoi(match[2].str());
    const int day = std::stoi(match[3].str());
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // The day must exist: 2027-02-30 is not one.
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    if (std::mktime(&tm) == -1)
        return false;
    // mktime turns 2027-02-30 into March 2, so a changed day or month means the date does not
    // exist.
    return tm.tm_mday == day && tm.tm_mon == month - 1;
}

std::string LocalDate(std::chrono::system_clock::time_point when)
{
    const std::tm local = LocalTm(when);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string LocalTimeOfDay(std::chrono::system_clock::time_point when)
{
    const std::tm local = LocalTm(when);
    return TimeOfDayText(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

std::string LocalDateTime(std::chrono::system_clock::time_point when)
{
    return LocalDate(when) + " " + LocalTimeOfDay(when);
}

} // namespace tsukikage::server
