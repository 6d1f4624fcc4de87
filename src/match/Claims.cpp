#include "match/Claims.h"

#include "core/Client.h"
#include "screens/Form7.h"
#include "screens/InfoScreens.h"
#include "util/Wait.h"

namespace tsukikage {

void CardPressed(Client& c, int slot)
{
    if (slot < 1 || slot > 44)
        return;
    MatchState& m = c.match;
    if (m.MatchPhase == Phase::Initial) {
        ShowCardExplanation(c, slot);
        return;
    }
    if (m.MatchPhase != Phase::Match)
        return;

    Form7& main = c.form7();
    const bool fault = m.CurrentCardCode != m.BoardCards[slot] || m.CardNumber == m.FaultCardNumber;
    if (!fault) {
        main.Image1[slot]->hide();
        main.Label10[slot]->hide();
        m.ClaimedSlot = slot;
        m.ClaimPending = 1;
        return;
    }
    m.FaultCardNumber = m.CardNumber;
    main.Image8->move(main.Image1[slot]->pos());
    m.ClaimPending = 0;
    main.Image8->raise();
    main.Image8->show();
    WaitHundredths(c, 500);
    main.Image8->hide();
}

} // namespace tsukikage
