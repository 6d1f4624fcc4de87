#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tsukikage {

// How many of the latest matches the card figures look at.
inline constexpr int kRecentMatches = 20;
// How many cards the lists of slow and troublesome cards show.
inline constexpr int kListedCards = 10;

// One card of a match as recorded, in reading order.
struct RecordedCard {
    int ordinal = 0;
    int card = 0;
    std::optional<double> reactionMs; // none: never claimed
    bool fromReading = false; // reaction counted from the reading's first sound, else from the card's start
    QString outcome; // own, other, nobody
    int faults = 0;
    double endedAfterMs = 0; // the card's end, counted as the reaction is
};

// One match of the history, oldest first.
struct RecordedMatch {
    qint64 id = 0;
    QString date;
    QString startTime;
    QString end; // empty: unfinished
    std::optional<double> medianReactionMs;
    int ownTakes = 0; // cards the player took
    std::optional<int> rank;
    std::optional<int> players;
};

// A card with its median reaction over the recent matches.
struct SlowCard {
    int card = 0;
    double medianMs = 0;
    int samples = 0;
};

// A card lost to others or faulted on over the recent matches.
struct TroubleCard {
    int card = 0;
    int lost = 0;
    int faults = 0;
};

double Median(std::vector<double> values);

// Reads the player's record; its own connection, closed on destruction.
// Every query answers empty when the database cannot be read.
class RecordReader {
public:
    explicit RecordReader(const QString& databaseFile);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    bool IsOpen() const { return open_; }
    std::optional<qint64> LatestMatch() const;
    std::vector<RecordedCard> Cards(qint64 matchId) const;
    std::vector<RecordedMatch> Matches() const;
    // The cards with the slowest median reaction over the last `matches`
    // matches, slowest first.
    std::vector<SlowCard> SlowestCards(int matches = kRecentMatches, int count = kListedCards) const;
    // The cards most often lost to others or faulted on, most first.
    std::vector<TroubleCard> TroubleCards(int matches = kRecentMatches, int count = kListedCards) const;
    // The whole record, one line per card with its match, as CSV (UTF-8).
    QString Csv() const;

private:
    QString connection_;
    bool open_ = false;
};

} // namespace tsukikage
