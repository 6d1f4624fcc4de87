/*
 * Decides what a board press means from the match phase and the card being read. Every press in a
 * match is recorded with its time before anything else happens.
 */
#include "match/Claims.h"

#include "core/Client.h"
#include "core/Protocol.h"
#include "screens/InfoScreens.h"
#include "screens/MainWindow.h"
#include "screens/ScreenStates.h"
#include "util/Wait.h"

namespace tsukikage {

void CardPressed(Client& c, int slot)
{
    // Out-of-range slots return here, before BoardCards is indexed.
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
    // Once a card has faulted, FaultCardNumber equals CardNumber, so even a press on the right
    // slot stays a fault.
    const bool fault = m.CurrentCardCode != m.BoardCards[slot] || m.CardNumber == m.FaultCardNumber;
    c.recorder().Pressed(slot, fault, c.clock().Monotonic());
    if (!fault) {
        main.TakeOffBoard(slot);
        m.ClaimedSlot = slot;
        m.ClaimPending = 1;
        return;
    }
    m.FaultCardNumber = m.CardNumber;
    m.ClaimPending = 0;
    main.PlaceFaultMark(slot);
    ApplyScreenState(c, kFaultMarkShown);
    // Blocks for 500 hundredths, keeping the mark shown before it is cleared.
    WaitHundredths(c, 500);
    ApplyScreenState(c, kFaultMarkGone);
}

} // namespace tsukikage
