#include "screens/Notices.h"

#include "app/Client.h"
#include "app/Form7.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"

#include <QPlainTextEdit>

namespace tsukikage {

void OpenNotice(Client& c)
{
    FetchRelativeRetrying(c, QStringLiteral("serial/") + c.GroupId + QStringLiteral("/naiyou.txt"));
    DecodeServerText(c, c.RetriedResponse);
    Form7& main = c.form7();
    main.Text11->setPlainText(ForTextBox(c.LastResponse));
    main.Text11->show();
    main.Label4->show();
}

} // namespace tsukikage
