#include "screens/Notices.h"

#include "core/Client.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"
#include "screens/MainWindow.h"

#include <QPlainTextEdit>

namespace tsukikage {

void LoadNotice(Client& c)
{
    c.mainWindow().NoticeText->setPlainText(ForTextBox(DecodeServerText(FetchNotice(c))));
}

void OpenNotice(Client& c)
{
    LoadNotice(c);
    MainWindow& main = c.mainWindow();
    main.NoticeText->show();
    main.CloseNoticeLabel->show();
}

} // namespace tsukikage
