#pragma once

#include "core/Protocol.h"

#include <optional>
#include <string>
#include <vector>

namespace tsukikage::server {

// One card of the set, all texts UTF-8.
struct Card {
    int number = 0; // 1..44
    std::string proverb;
    std::string reading; // hiragana; its first kana is the card's letter
    std::string explanation;
};

// Reads the tab-separated card file: "number, proverb, reading, explanation"
// a line, "#" lines and empty lines skipped. Exactly the cards 1..44, each
// once, each reading starting with a kana of its own; otherwise error says
// what is wrong and the result is empty.
std::optional<std::vector<Card>> LoadCards(const std::string& path, std::string& error);

// The explanation page of a card: proverb, reading and explanation, in the
// line ends the client's text box shows (CR LF).
std::string ExplanationText(const Card& card);

} // namespace tsukikage::server
