#pragma once

#include <QString>

#include <optional>

namespace tsukikage {

class Client;

// The scheduled start as the schedule file writes it, as seconds since midnight: hours
// (one or two digits), minutes and seconds, blanks around it ignored.
// nullopt when the text holds no time ("", "Not in service", an error page).
std::optional<int> ParseScheduledStart(const QString& text);

// "<H:MM:SS>に開始予定です。" (hours without a leading zero); without a
// scheduled start only "に開始予定です。".
QString StartTimeMessage(std::optional<int> scheduledStart);

// Tells the player when the reading starts: outside the window from 10
// minutes before the start to 30 minutes after it, StatusLine shows the start
// time; in the last 10 minutes before the start, also the wait banner in
// WaitBanner (and the join button stays hidden); from the start to the window's
// close the banner goes and StatusLine stays as it is. Times of day of one day:
// the window does not wrap around midnight.
void ShowStartStatus(Client& c);

} // namespace tsukikage
