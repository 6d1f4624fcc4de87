#include "screens/Notices.h"

#include "core/Client.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"
#include "screens/MainWindow.h"

namespace tsukikage {

void LoadNotice(Client& c)
{
    c.window<MainWindow>().SetNoticeText(ForTextBox(DecodeServerText(FetchNotice(c))));
}

void OpenNotice(Client& c)
{
    LoadNotice(c);
    SetNoticeOpen(c, true);
}

void SetNoticeOpen(Client& c, bool open)
{
    c.schedule.NoticeOpen = open;
    c.window<MainWindow>().ShowNotice(open);
}

} // namespace tsukikage
