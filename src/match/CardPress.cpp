#include "match/CardPress.h"

#include "app/Client.h"
#include "screens/InfoScreens.h"

namespace tsukikage {

void CardPressed(Client& c, int slot)
{
    if (c.MatchPhase == 0)
        ShowCardExplanation(c, slot);
}

} // namespace tsukikage
