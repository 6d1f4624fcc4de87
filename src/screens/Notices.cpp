/*
 * Keeps the client's notice flag and the main window's notice in step.
 */
#include "screens/Notices.h"

#include "core/Client.h"
#include "screens/MainWindow.h"

namespace tsukikage {

void SetNoticeOpen(Client& c, bool open)
{
    c.schedule.NoticeOpen = open;
    c.window<MainWindow>().ShowNotice(open);
}

} // namespace tsukikage
