#pragma once

namespace tsukikage {

class Client;

// The notice opens (its text and close label show) or closes; the client
// keeps which (ScheduleState::NoticeOpen), as the main window may be hidden.
void SetNoticeOpen(Client& c, bool open);

} // namespace tsukikage
