#include "match/ServerRest.h"

#include "core/Client.h"
#include "core/LeadingNumber.h"
#include "net/Fetch.h"
#include "screens/MessageWindow.h"
#include "util/Wait.h"

namespace tsukikage {

namespace {

// Reads the server's rest flag: at rest when its leading number is 1. A
// failed read decides by the flag read before; at start that is empty.
bool ServerAtRest(Client& c)
{
    if (const auto flag = FetchRestFlag(c))
        c.server.RestFlag = *flag;
    return LeadingNumber(c.server.RestFlag) == 1;
}

} // namespace

bool EndIfServerAtRest(Client& c)
{
    if (!ServerAtRest(c))
        return false;
    MessageWindow& window = c.window<MessageWindow>();
    window.SetMessage(QString::fromUtf8(kServerAtRest));
    window.ShowWindow();
    WaitHundredths(c, 200);
    c.dialogs().EndProgram(kExitNormal);
    return true;
}

void MessageWindowOk(Client& c)
{
    // An unreachable server at start leaves the flag empty, which lets the
    // player dismiss the window.
    if (!ServerAtRest(c))
        c.window<MessageWindow>().HideWindow();
}

} // namespace tsukikage
