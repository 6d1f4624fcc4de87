#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tsukikage::server {

// The group's repeating schedule: matches on its weekdays at each start
// time of the day, in the server's local time, except on the days off.
struct Schedule {
    std::string weekdays; // digits 1 (Sunday) .. 7 (Saturday)
    std::vector<int> startTimes; // seconds since midnight
    std::vector<std::string> daysOff; // "YYYY-MM-DD"
};

// The first start of the schedule strictly after the moment given; none
// when the schedule has no weekday or no start time (or only days off for
// more than a year). A start time the clock skips (a DST gap) counts as the
// moment mktime makes of it.
std::optional<std::chrono::system_clock::time_point> NextStart(
    const Schedule& schedule, std::chrono::system_clock::time_point after);

// "HH:MM" or "HH:MM:SS" (one-digit hours too) -> seconds since midnight.
std::optional<int> ParseTimeOfDay(const std::string& text);
// Seconds since midnight -> "HH:MM:SS".
std::string TimeOfDayText(int secondOfDay);
// "YYYY-MM-DD" naming a day of the calendar.
bool IsDate(const std::string& text);

// The local date "YYYY-MM-DD" and time of day "HH:MM:SS" of a moment.
std::string LocalDate(std::chrono::system_clock::time_point when);
std::string LocalTimeOfDay(std::chrono::system_clock::time_point when);
// "YYYY-MM-DD HH:MM:SS" in local time.
std::string LocalDateTime(std::chrono::system_clock::time_point when);

} // namespace tsukikage::server
