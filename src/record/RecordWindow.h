#pragma once

#include "record/RecordQueries.h"

#include <QWidget>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace tsukikage {

class RecordChart;

// The record window "成績": this match card by card (a bar per card in
// reading order: the reaction time, coloured by who took the card; faults
// marked), the history (median reaction and takes per match), the cards the
// player is slowest on and those most often lost or faulted, and the export
// of the whole record as CSV.
class RecordWindow : public QWidget {
    Q_OBJECT
public:
    RecordWindow();
    ~RecordWindow() override;

    // What the window shows; the charts and lists are rebuilt from it.
    struct Contents {
        QString matchTitle; // which match the first chart shows
        std::vector<RecordedCard> match;
        std::vector<RecordedMatch> history;
        std::vector<SlowCard> slowest;
        std::vector<TroubleCard> trouble;
    };
    void Show(const Contents& contents);

signals:
    // "CSVに書き出す" and "閉じる" were pressed.
    void CsvPressed();
    void ClosePressed();

private:
    QLabel* TitleLabel = nullptr; // "成績"
    QPushButton* CsvButton = nullptr; // "CSVに書き出す"
    QPushButton* CloseButton = nullptr; // "閉じる"
    RecordChart* MatchChart = nullptr; // this match, a bar per card
    RecordChart* ReactionHistoryChart = nullptr; // median reaction per match
    RecordChart* TakesHistoryChart = nullptr; // takes per match
    QListWidget* SlowestCardsList = nullptr; // the ten slowest cards
    QListWidget* TroubleCardsList = nullptr; // the cards most often lost or faulted
};

// The colours of the outcomes in the match chart.
QColor OutcomeColour(const QString& outcome);

} // namespace tsukikage
