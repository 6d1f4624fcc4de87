#pragma once

#include "core/Protocol.h"

#include <QString>

#include <array>

namespace tsukikage {

// A card list as the client keeps it: entry i (1..kCardCount) is the card
// of slot i, or the card read i-th; entry 0 is unused.
using CardList = std::array<QString, kCardCount + 1>;

// A card list of the server ("saikoro.txt", "saikoro2.txt"): a separator
// character, then 44 card numbers each ended by a comma. Entry i goes to
// cards[i]; a list with fewer comma-ended fields fills what it has and
// leaves the other entries as they were. Returns the entries written.
int ParseCardList(const QString& answer, CardList& cards);

// Answers shorter than this are not parsed at all.
inline constexpr int kShortestCardList = 21;

// The number of participants in the participant record ("rmt01/count.dat"):
// the leading number of its first comma-separated field, blanks removed and
// padded on the left with zeros to three characters.
double ParticipantNumber(const QString& record);

// Card numbers become parts of local file names: only decimal digits may.
bool IsCardNumber(const QString& card);

} // namespace tsukikage
