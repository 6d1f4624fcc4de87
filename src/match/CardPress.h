#pragma once

namespace tsukikage {

class Client;

// A mouse press on board slot 1..44. On the initial screen it opens the
// card's explanation.
void CardPressed(Client& c, int slot);

} // namespace tsukikage
