#include "match/Claims.h"

#include "core/Client.h"
#include "core/Protocol.h"
#include "screens/InfoScreens.h"
#include "screens/MainWindow.h"
#include "util/Wait.h"

namespace tsukikage {

void CardPressed(Client& c, int slot)
{
    if (slot < 1 || slot > kCardCount)
        return;
    MatchState& m = c.match;
    if (m.MatchPhase == Phase::Initial) {
        ShowCardExplanation(c, slot);
        return;
    }
    if (m.MatchPhase != Phase::Match)
        return;

    MainWindow& main = c.window<MainWindow>();
    const bool fault = m.CurrentCardCode != m.BoardCards[slot] || m.CardNumber == m.FaultCardNumber;
    c.recorder().Pressed(slot, fault, c.clock().Monotonic());
    if (!fault) {
        main.BoardSlots[slot]->hide();
        main.SlotLetters[slot]->hide();
        m.ClaimedSlot = slot;
        m.ClaimPending = 1;
        return;
    }
    m.FaultCardNumber = m.CardNumber;
    main.FaultMark->move(main.BoardSlots[slot]->pos());
    m.ClaimPending = 0;
    main.FaultMark->raise();
    main.FaultMark->show();
    WaitHundredths(c, 500);
    main.FaultMark->hide();
}

} // namespace tsukikage
