#pragma once

namespace tsukikage {

class Client;

// A mouse press (any button) on board slot 1..44. On the initial screen it
// opens the card's explanation. In a match a press on the slot of the card
// being read claims it: the slot is taken off the board and the reading loop
// sends the claim in its next pass. A press on any other slot, or any press
// after a fault on the same card, is a fault: the fault mark covers the slot
// for five seconds, during which the match stands still, and a claim not yet
// sent is withdrawn.
void CardPressed(Client& c, int slot);

} // namespace tsukikage
