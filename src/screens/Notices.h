#pragma once

namespace tsukikage {

class Client;

// Fetches the group's notice from the server and puts it, decoded, into the
// notice box NoticeText (empty when the server gave nothing).
void LoadNotice(Client& c);

// A click on the message label WaitBanner: reloads the notice and shows it with
// its close label.
void OpenNotice(Client& c);

// The notice opens (its text and close label show) or closes; the client
// keeps which (ScheduleState::NoticeOpen), as the main window may be hidden.
void SetNoticeOpen(Client& c, bool open);

} // namespace tsukikage
