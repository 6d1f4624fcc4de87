/*
 * Opens the pressed slot's card explanation, but only while the match phase is Initial.
 */
#include "match/CardPress.h"

#include "core/Client.h"
#include "screens/InfoScreens.h"

namespace tsukikage {

void CardPressed(Client& c, int slot)
{
    if (c.match.MatchPhase == Phase::Initial)
        ShowCardExplanation(c, slot);
}

} // namespace tsukikage
