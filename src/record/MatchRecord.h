#pragma once

#include "core/MatchRecorder.h"

#include <QString>

#include <optional>
#include <vector>

namespace tsukikage {

// The player's own record, kept in an SQLite database (Qt SQL): one row per
// match, one per card in reading order with its moments, outcome and
// reaction time, one per press. Each card is written in a transaction of its
// own when it ends, so a client killed mid-match leaves the cards so far; its
// match stays marked unfinished (no end). Writing never stops the match: a
// database that cannot be opened or written is logged and the match plays on.
class SqliteMatchRecorder final : public MatchRecorder {
public:
    explicit SqliteMatchRecorder(QString databaseFile);
    ~SqliteMatchRecorder() override;
    SqliteMatchRecorder(const SqliteMatchRecorder&) = delete;
    SqliteMatchRecorder& operator=(const SqliteMatchRecorder&) = delete;

    QString DatabaseFile() const override { return file_; }
    void MatchStarted(const MatchFacts& facts, Moment at) override;
    void ReadingPlayed(Moment at) override;
    void ReadingStopped(Moment at) override;
    void ReadingSoundStarted(Moment at) override;
    void CardStarted(int ordinal, int card, Moment at) override;
    void Pressed(int slot, bool fault, Moment at) override;
    void CardEnded(Outcome outcome, Moment at) override;
    void MatchEnded(End end, Moment at) override;
    void Results(int ownTakes, int rank, int players) override;

    // Whether the database could be opened and its tables made.
    bool IsOpen() const { return open_; }

private:
    struct Press {
        Moment at;
        int slot;
        bool fault;
    };
    struct Card {
        int ordinal = 0;
        int card = 0;
        Moment startedAt {};
        bool hasReading = false; // a recording was played for this card
        std::optional<Moment> soundAt; // its first sound
        std::vector<Press> presses;
    };

    bool Open();
    void WriteCard(const Card& card, Outcome outcome, Moment ended);
    // Runs `sql` with its values bound in order; logs a failure.
    bool Run(const QString& sql, const QVariantList& values, qint64* insertedId = nullptr);

    QString file_;
    QString connection_;
    bool open_ = false;
    qint64 matchId_ = -1;
    qint64 lastCardId_ = -1; // the card last written: later presses join it
    std::optional<Card> card_; // the card in play
    // The recording last played, until a card takes it as its reading.
    bool readingWaiting_ = false;
    std::optional<Moment> waitingSoundAt_;
};

// Its text in the database and in the export.
QString OutcomeText(MatchRecorder::Outcome outcome);
QString EndText(MatchRecorder::End end);

} // namespace tsukikage
