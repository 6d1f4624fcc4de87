#pragma once

#include <QString>

namespace tsukikage {

class Client;

// Folder of the card pictures: AppFolder + "/イメージ/".
QString ImageFolder(const Client& c);

// "かるたの意味": lays out all 44 cards with their explanation pictures; a
// press on a card then opens its explanation.
void ShowCardMeanings(Client& c);

} // namespace tsukikage
