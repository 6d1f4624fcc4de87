#include "screens/Notices.h"

#include "core/Client.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"
#include "screens/MainWindow.h"

#include <QPlainTextEdit>

namespace tsukikage {

void LoadNotice(Client& c)
{
    c.window<MainWindow>().NoticeText->setPlainText(ForTextBox(DecodeServerText(FetchNotice(c))));
}

void OpenNotice(Client& c)
{
    LoadNotice(c);
    SetNoticeOpen(c, true);
}

void SetNoticeOpen(Client& c, bool open)
{
    c.schedule.NoticeOpen = open;
    MainWindow& main = c.window<MainWindow>();
    main.NoticeText->setVisible(open);
    main.CloseNoticeLabel->setVisible(open);
}

} // namespace tsukikage
