#pragma once

#include "platform/Clock.h"
#include "screens/Widgets.h"

#include <QWidget>

#include <array>

class QLineEdit;
class QPlainTextEdit;
class QFrame;

namespace tsukikage {

class StreamPlayer;

// Layout of the 44-slot board, in twips, from the screen size in twips.
struct BoardMetrics {
    int CardWidth = 0; // SW / 11
    int CardHeight = 0; // SH / 5.5
    int ColumnStep = 0; // SW / 9.5
    int RowStep = 0; // SH / 5
    int GridLeft = 0; // SW / 25
    int GridTop = 0; // SH / 300
};

BoardMetrics ComputeBoardMetrics(int screenWidthTwips, int screenHeightTwips);

// Top-left corner of slot 1..44 in twips. Rows 1 to 4 are not offset by
// GridTop; row 4 leaves column 4 empty (the gap cell).
QPoint SlotTopLeft(const BoardMetrics& metrics, int slot);

// Letter label of slot 0..44: "A", then "A".."Z", then "a".."r".
QString SlotLetter(int slot);

// The main screen "ツキカゲ". Controls keep their design names; their
// objectName is the same, so tests find them.
class Form7 : public QWidget {
    Q_OBJECT
public:
    // The timers run on the client's clock.
    explicit Form7(Clock& clock);

    // Sizes and places the board and the controls that follow it for a
    // screen of the given size in pixels.
    void LayOutBoard(const QSize& screenPixels);
    const BoardMetrics& Metrics() const { return metrics_; }

    // The control with this design name (its objectName), or nullptr.
    QWidget* Control(QLatin1String name) const;

    // Set at the end of a successful load; only then may the screen show.
    void SetLoaded() { loaded_ = true; }
    bool IsLoaded() const { return loaded_; }

    // Board: Image1(1..50), 1..44 on the grid; Label10(0..44) letter labels.
    std::array<PictureBox*, 51> Image1 {};
    std::array<PressLabel*, 45> Label10 {};

    QLineEdit* Text2 = nullptr; // nickname input
    QWidget* Text3 = nullptr; // only takes the keyboard focus (draws nothing)
    QLineEdit* Text5 = nullptr; // claim result, below Label3
    QLineEdit* Text8 = nullptr; // scheduled start time
    QLineEdit* Text9 = nullptr; // schedule message, card number
    QPlainTextEdit* Text11 = nullptr; // the group's notice

    PressLabel* Label1 = nullptr; // "開始予定時刻"
    PressLabel* Label2 = nullptr; // wait banner; a press opens the notice
    PressLabel* Label3 = nullptr; // player's name in the gap cell
    PressLabel* Label4 = nullptr; // "お知らせを閉じる"
    PressLabel* Label5 = nullptr; // "登録"
    PressLabel* Label6 = nullptr; // "１０文字以内："
    PressLabel* Label7 = nullptr; // registration prompt
    PressLabel* Label8 = nullptr; // "お待ちください。"
    PressLabel* Label9 = nullptr; // title label "　dividodo"

    PictureBox* Image3 = nullptr;
    PictureBox* Image5 = nullptr; // shared picture area
    PictureBox* Image6 = nullptr; // icon: shrink to the compact window
    PictureBox* Image8 = nullptr; // fault mark
    PictureBox* Image10 = nullptr; // special-card effect
    PictureBox* Picture1 = nullptr; // title artwork
    PictureBox* Picture2 = nullptr; // registration panel
    QFrame* Shape1 = nullptr; // frame of the title label

    QPushButton* Command1 = nullptr; // "参戦" (the join; never shown)
    QPushButton* Command3 = nullptr; // "On" (shared image; never shown)
    QPushButton* Command4 = nullptr; // "終了"
    QPushButton* Command6 = nullptr; // "かるたの意味"
    QPushButton* Command7 = nullptr; // "初期画面へ"

    // The media player that streams the reader's recording (the client's,
    // set when the window is made).
    StreamPlayer* WindowsMediaPlayer1 = nullptr;

    ClockTimer Timer2; // 100 ms, on: reading signal
    ClockTimer Timer3; // 100 ms, off: shared-image key
    ClockTimer Timer4; // 20 ms, on: shows a newly announced shared image
    ClockTimer Timer5; // 10 ms, off until the load ends: restart and start time

signals:
    // The main screen became the active window.
    void Activated();
    // The window's frame asked to close it (the client then ends, as with "終了").
    void CloseRequested();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void NameForScreenReaders();

    BoardMetrics metrics_;
    bool loaded_ = false;
};

} // namespace tsukikage
