#include "screens/Notices.h"

#include "core/Client.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"
#include "screens/Form7.h"

#include <QPlainTextEdit>

namespace tsukikage {

void LoadNotice(Client& c)
{
    FetchNotice(c);
    c.answers.LastResponse = DecodeServerText(c.answers.RetriedResponse);
    c.form7().Text11->setPlainText(ForTextBox(c.answers.LastResponse));
}

void OpenNotice(Client& c)
{
    LoadNotice(c);
    Form7& main = c.form7();
    main.Text11->show();
    main.Label4->show();
}

} // namespace tsukikage
