#pragma once

#include "core/Protocol.h"
#include "platform/Clock.h"
#include "screens/ScreenStates.h"
#include "screens/Widgets.h"

#include <QHash>
#include <QRectF>
#include <QWidget>

#include <array>
#include <chrono>
#include <span>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QFrame;
class QColor;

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
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // The timers run on the client's clock.
    explicit MainWindow(Clock& clock);

    // Lays the window out for a screen of the given size in logical pixels:
    // the board and the controls that follow its slots from the screen's
    // size; every other control at its designed place, shrunk as one (fonts
    // too) where the screen is smaller than the designed 1920 x 1080.
    void LayOutBoard(const QSize& screenPixels);
    const BoardMetrics& Metrics() const { return metrics_; }
    // The fixed layout's factor (1 on the designed screen and larger ones)
    // and the board's slots' size against their designed size.
    double LayoutScale() const { return layoutScale_; }
    double SlotScale() const { return slotScale_; }

    // A control of the fixed layout gets a new designed height in twips,
    // placed at the layout's current scale.
    void SetDesignedHeight(QWidget* control, double twips);

    // The control with this design name (its objectName), or nullptr.
    QWidget* Control(QLatin1String name) const;
    // The nickname as typed into the registration input.
    QString TypedNickname() const;

    // Gives the named controls their visibility (the rows of a screen state;
    // "BoardSlots" and "SlotLetters" stand for slots 1..44); others stay.
    void ApplyVisibility(std::span<const ControlVisibility> controls);

    // The board in a match. A card taken (or read and gone) leaves its slot:
    // its picture and letter hide.
    void TakeOffBoard(int slot);
    // Slot i (1..44) shows the card face in this picture file; or none.
    void ShowCardFace(int slot, const QString& path);
    void ClearCardFace(int slot);
    // The slots get the thin frame of the board in play.
    void FrameCardSlots();
    // The fault mark and the special card's effect lie over slot 1..44 and
    // above the board (shown by the screen states that name them).
    void PlaceFaultMark(int slot);
    void PlaceSpecialCardEffect(int slot);
    // The result of a claim below the player's name: its text, in a colour
    // or in the colour it has.
    void SetTakeResult(const QString& text, const QColor& colour);
    void SetTakeResultText(const QString& text);
    // The line under the board: the number of the card being read, or empty.
    void ShowCardNumber(int number);
    void ClearStatusLine();
    // The admitted player's name in the board's gap cell.
    void SetPlayerName(const QString& name);
    // The shared picture area loses its picture.
    void ClearSharedPicture();
    // The keyboard focus goes to the control that draws nothing, so that no
    // control of the board shows it.
    void ParkFocus();
    // The reading signal's poll: held while one runs, then due again after
    // the given pause.
    void HoldReadingSignal();
    void PollReadingSignalAfter(std::chrono::milliseconds pause);

    // The start time box shows the schedule's answer as read.
    void ShowStartTime(const QString& text);

    // The schedule. The line under the board shows this message; the
    // banner of the wait for the start this text.
    void SetStatusMessage(const QString& text);
    void SetWaitBanner(const QString& text);
    // The start wait's timer: held while its tick runs, then due again.
    void HoldStartWait();

    // The shared image: the picture in its area from this file; the two
    // timers that look for a new one, each held while its tick runs and due
    // again after a pause.
    void LoadSharedPicture(const QString& path);
    void HoldSharedImageKeyPoll();
    void PollSharedImageKeyAfter(std::chrono::milliseconds pause);
    void HoldSharedImageShow();
    void ShowSharedImageAfter(std::chrono::milliseconds pause);

    // The group's notice: its text, and whether it shows (the text and its
    // close label together).
    void SetNoticeText(const QString& text);
    void ShowNotice(bool open);
    // The four timers on or off together.
    void SetTimers(bool on);

    // Start-up. The shared picture's top edge is level with "かるたの意味".
    void AlignSharedPicture();
    // The notice box gets its designed height in twips.
    void SetNoticeHeight(double twips);
    // The load is over: the start wait's timer runs (restart and start time).
    void BeginStartWait();
    // The media player that streams the reader's recording (the client's).
    void SetReadingPlayer(StreamPlayer* player) { readingPlayer_ = player; }
    StreamPlayer* Player() const { return readingPlayer_; }
    // The window's four timers, to read whether each runs and how often.
    enum class Timer { ReadingSignal, SharedImageKey, SharedImageShow, StartWait };
    const ClockTimer& TimerState(Timer timer) const;
    // Whether this control is "終了", which ends the client even while a
    // request waits.
    bool IsQuitButton(const QWidget* control) const { return control == QuitButton; }

    // Set at the end of a successful load; only then may the screen show.
    void SetLoaded() { loaded_ = true; }
    bool IsLoaded() const { return loaded_; }

signals:
    // The window's frame asked to close it (the client then ends, as with "終了").
    void CloseRequested();
    // The player asked, by the control named in brackets:
    void NoticeRequested(); // the notice opened (WaitBanner)
    void NoticeCloseRequested(); // the notice closed (CloseNoticeLabel)
    void JoinRequested(); // the join (JoinButton)
    void InitialScreenRequested(); // "初期画面へ" (InitialScreenButton)
    void SharedImageRequested(); // the shared image (SharedImageButton)
    void RegistrationRequested(); // "登録" (RegisterLabel)
    void QuitRequested(); // "終了" (QuitButton)
    void CardMeaningsRequested(); // "かるたの意味" (CardMeaningsButton)
    void RecordRequested(); // "成績" (RecordButton)
    void CompactRequested(); // the compact window (CompactIcon)
    void CardPressed(int slot); // a press on the card in slot 1..44 (BoardSlots)
    // The main screen's timers are due.
    void ReadingSignalDue();
    void SharedImageKeyDue();
    void SharedImageShowDue();
    void StartWaitDue();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The controls, panel by panel in the order they stack (a later one lies
    // above an earlier one).
    void CreateControls();
    void CreateTitleBlock();
    void CreateNoticeArea();
    void CreateRegistrationPanel();
    void CreateLeftColumn();
    void CreateSharedPicture();
    void CreateBoard();
    void NameForScreenReaders();
    void HideAsDesigned();
    // The controls' and timers' own signals become the window's.
    void ForwardRequests();

    // A control of the fixed layout at its designed place, recorded so that
    // the layout can be scaled to a smaller screen.
    void Place(QWidget* control, double left, double top, double width, double height);
    void ScaleFixedLayout(double scale);
    double DesignedPoints(QWidget* control) const;
    static void SetPoints(QWidget* control, double points);
    // The artwork painted in code, for the controls' sizes at the screen's
    // device pixel ratio.
    void PaintArtwork();

    struct DesignedPlace {
        QWidget* control;
        QRectF twips;
    };
    std::vector<DesignedPlace> designed_;
    QHash<QWidget*, double> designedPoints_;
    double layoutScale_ = 1.0;
    double slotScale_ = 1.0;

    BoardMetrics metrics_;
    bool loaded_ = false;
    // Board: BoardSlots(1..44), a slot for each card; SlotLetters(0..44) letter labels.
    std::array<PictureBox*, kCardCount + 1> BoardSlots {};
    std::array<PressLabel*, kCardCount + 1> SlotLetters {};

    QLineEdit* NicknameInput = nullptr; // nickname input
    QWidget* FocusHolder = nullptr; // only takes the keyboard focus (draws nothing)
    QLineEdit* TakeResultText = nullptr; // claim result, below PlayerNameLabel
    QLineEdit* StartTimeBox = nullptr; // scheduled start time
    QLineEdit* StatusLine = nullptr; // schedule message, card number
    QPlainTextEdit* NoticeText = nullptr; // the group's notice

    PressLabel* StartTimeCaption = nullptr; // "開始予定時刻"
    ClickLabel* WaitBanner = nullptr; // wait banner; a click opens the notice
    PressLabel* PlayerNameLabel = nullptr; // player's name in the gap cell
    ClickLabel* CloseNoticeLabel = nullptr; // "お知らせを閉じる"
    ClickLabel* RegisterLabel = nullptr; // "登録"
    PressLabel* NicknameLimitLabel = nullptr; // "１０文字以内："
    PressLabel* RegistrationPrompt = nullptr; // registration prompt
    PressLabel* PleaseWaitLabel = nullptr; // "お待ちください。"
    PressLabel* TitleLabel = nullptr; // title label "　dividodo"

    PictureBox* ReturnHiddenPicture = nullptr;
    PictureBox* SharedPicture = nullptr; // shared picture area
    ClickPicture* CompactIcon = nullptr; // icon: a click shrinks the client to the compact window
    PictureBox* FaultMark = nullptr; // fault mark
    PictureBox* SpecialCardEffect = nullptr; // special-card effect
    PictureBox* TitleArtwork = nullptr; // title artwork
    PictureBox* RegistrationPanel = nullptr; // registration panel
    QFrame* TitleFrame = nullptr; // frame of the title label

    QPushButton* JoinButton = nullptr; // "参戦" (the join; never shown)
    QPushButton* SharedImageButton = nullptr; // "On" (shared image; never shown)
    QPushButton* QuitButton = nullptr; // "終了"
    QPushButton* CardMeaningsButton = nullptr; // "かるたの意味"
    QPushButton* InitialScreenButton = nullptr; // "初期画面へ"
    QPushButton* RecordButton = nullptr; // "成績": the player's own record (not during a match)

    // The media player that streams the reader's recording (the client's,
    // set when the window is made).
    StreamPlayer* readingPlayer_ = nullptr;

    ClockTimer ReadingSignalTimer; // 100 ms, on: reading signal
    ClockTimer SharedImageKeyTimer; // 100 ms, off: shared-image key
    ClockTimer SharedImageShowTimer; // 20 ms, on: shows a newly announced shared image
    ClockTimer StartWaitTimer; // 10 ms, off until the load ends: restart and start time
};

} // namespace tsukikage
