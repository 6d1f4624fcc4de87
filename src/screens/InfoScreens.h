#pragma once

namespace tsukikage {

class Client;

// The main screen's plain functions: a card's proverb explanation, the
// compact picture window and the end of the client.

// Opens the explanation of card i (1..44) in ExplanationWindow, above the main screen.
void ShowCardExplanation(Client& c, int i);

// ExplanationWindow "戻る".
void CloseCardExplanation(Client& c);

// CompactIcon: hides the main screen behind the compact window in the top right
// corner of the screen.
void ShowPictureScreen(Client& c);

// CompactWindow "戻る".
void ReturnFromPictureScreen(Client& c);

// "終了": ends the client at once; nothing is sent or saved.
void EndClient(Client& c);

} // namespace tsukikage
