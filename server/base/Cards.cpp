/*
 * Loads the card set from a tab-separated file into a vector indexed by card number minus one,
 * rejecting the whole file at its first bad line, and formats one card's explanation page.
 * LoadCards fills slots as lines arrive and counts them; a slot's nonzero number marks it taken,
 * and a set of first code points keeps each reading's letter unique.
 */
#include "server/base/Cards.h"

#include <QList>
#include <QString>

#include <fstream>
#include <set>
#include <sstream>

namespace tsukikage::server {

namespace {

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

} // namespace

std::optional<std::vector<Card>> LoadCards(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    // All kCardCount slots start with number 0, which is how a second line for the same number is
    // spotted below.
    std::vector<Card> cards(kCardCount);
    std::set<char32_t> letters;
    std::string line;
    int lineNumber = 0;
    int seen = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Drops the CR of a CRLF line end, so a file saved with Windows line ends reads the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        const auto fields = SplitTabs(line);
        if (fields.size() != 4) {
            error = where + "expected 4 tab-separated fields";
            return std::nullopt;
        }
        int number = 0;
        try {
            number = std::stoi(fields[0]);
        } catch (...) {
            number = 0;
        }
        // Converting back and comparing rejects any text that is not the plain number: "07", "+7"
        // and " 7" fail, and "7a", which stoi reads as 7, gives "7" and fails too.
        if (number < 1 || number > kCardCount || std::to_string(number) != fields[0]) {
            error = where + "card number must be 1 to 44";
            return std::nullopt;
        }
        Card& card = cards[number - 1];
        if (card.number != 0) {
            error = where + "card " + fields[0] + " appears twice";
            return std::nullopt;
        }
        const QString reading = QString::fromStdString(fields[2]);
        // reading.isEmpty() is what guarantees front() below has a code point to take.
        if (fields[1].empty() || reading.isEmpty() || fields[3].empty()) {
            error = where + "empty field";
            return std::nullopt;
        }
        // The key is the reading's first Unicode code point, not its first byte, so two readings
        // starting with the same kana clash however many UTF-8 bytes it takes.
        if (!letters.insert(reading.toUcs4().front()).second) {
            error = where + "another card already starts with this kana";
            return std::nullopt;
        }
        card = Card { number, fields[1], fields[2], fields[3] };
        ++seen;
    }
    // Numbers are in range and each slot fills at most once, so a count of kCardCount means every
    // slot is filled.
    if (seen != kCardCount) {
        error = path + ": " + std::to_string(seen) + " cards, expected 44";
        return std::nullopt;
    }
    return cards;
}

std::string ExplanationText(const Card& card)
{
    // The reading stands in full-width parentheses on its own line, and a blank line parts it from
    // the explanation.
    return card.proverb + "\r\n（" + card.reading + "）\r\n\r\n" + card.explanation;
}

} // namespace tsukikage::server
