#pragma once

namespace tsukikage {

class Client;

// The server's restart signal: the screen is reset without the notice and,
// for a player with a nickname, the join starts at once.
void RestartSession(Client& c);

// Fetches the group's notice from the server and puts it, decoded, into the
// notice box NoticeText (empty when the server gave nothing).
void LoadNotice(Client& c);

// A click on the message label WaitBanner: reloads the notice and shows it with
// its close label.
void OpenNotice(Client& c);

// "お知らせを閉じる" (CloseNoticeLabel): the notice goes, the start time shows, and a
// player with a nickname joins the match.
void CloseNotice(Client& c);

// StartWaitTimer: asks the server whether to restart; otherwise refreshes the start
// time and its message. The timer is off while the tick runs and stays off
// after a restart unless the restart enables it again. While a join is under
// way a restart signal changes nothing.
void StartWaitTick(Client& c);

} // namespace tsukikage
