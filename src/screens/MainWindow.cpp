#include "screens/MainWindow.h"

#include "screens/Artwork.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tsukikage {

BoardMetrics ComputeBoardMetrics(int sw, int sh)
{
    // Every metric is truncated to a whole twip.
    BoardMetrics m;
    m.CardWidth = static_cast<int>(sw / 11.0);
    m.CardHeight = static_cast<int>(sh / 5.5);
    m.ColumnStep = static_cast<int>(sw / 9.5);
    m.RowStep = static_cast<int>(sh / 5.0);
    m.GridLeft = static_cast<int>(sw / 25.0);
    m.GridTop = static_cast<int>(sh / 300.0);
    return m;
}

QPoint SlotTopLeft(const BoardMetrics& m, int slot)
{
    int row = 0;
    int column = 0;
    if (slot <= 36) {
        row = (slot - 1) / 9;
        column = (slot - 1) % 9;
    } else {
        row = 4;
        column = slot <= 40 ? slot - 37 : slot - 36;
    }
    const int top = row == 0 ? m.GridTop : row * m.RowStep;
    return QPoint(m.GridLeft + column * m.ColumnStep, top);
}

QString SlotLetter(int slot)
{
    if (slot <= 0)
        return QStringLiteral("A");
    if (slot <= 26)
        return QString(QChar(u'A' + (slot - 1)));
    return QString(QChar(u'a' + (slot - 27)));
}

namespace {

template <typename T> T* Make(QWidget* parent, const char* name)
{
    return Named(new T(parent), name);
}

QLineEdit* MakeTextBox(QWidget* parent, const char* name, double points)
{
    auto* box = Make<QLineEdit>(parent, name);
    box->setFont(DesignFont(QString::fromUtf8(kGothic), points));
    return box;
}

template <typename Label = PressLabel>
Label* MakeLabel(QWidget* parent, const char* name, const QString& caption, double points, bool bold = false)
{
    auto* label = Make<Label>(parent, name);
    label->setText(caption);
    label->setFont(DesignFont(QString::fromUtf8(kGothic), points, bold));
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, double points)
{
    auto* button = Named(new WrapButton(caption, parent), name);
    button->setFont(DesignFont(QString::fromUtf8(kGothic), points));
    return button;
}

} // namespace

MainWindow::MainWindow(Clock& clock)
    : ReadingSignalTimer(clock, std::chrono::milliseconds(100))
    , SharedImageKeyTimer(clock, std::chrono::milliseconds(100))
    , SharedImageShowTimer(clock, std::chrono::milliseconds(20))
    , StartWaitTimer(clock, std::chrono::milliseconds(10))
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("ツキカゲ"));
    setWindowIcon(AppIcon());
    SetBackground(this, kLightYellow);
    // Topmost, as the full-screen board must stay above other windows.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    CreateControls();

    ReadingSignalTimer.start();
    SharedImageShowTimer.start();
}

void MainWindow::CreateControls()
{
    CreateTitleBlock();
    CreateNoticeArea();
    CreateRegistrationPanel();
    CreateLeftColumn();
    CreateSharedPicture();
    CreateBoard();
    NameForScreenReaders();
    HideAsDesigned();
}

// The title block of the idle screen: frame, title and the title artwork.
void MainWindow::CreateTitleBlock()
{
    TitleFrame = Make<QFrame>(this, "TitleFrame");
    TitleFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    TitleFrame->setLineWidth(2);
    PlaceTwips(TitleFrame, 4455, 240, 5400, 900);
    TitleLabel = MakeLabel(this, "TitleLabel", QStringLiteral("　dividodo"), 24, true);
    TitleLabel->setFont(DesignFont(QString::fromUtf8(kMincho), 24, true));
    TitleLabel->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    PlaceTwips(TitleLabel, 4515, 300, 5280, 780);

    TitleArtwork = Make<PictureBox>(this, "TitleArtwork");
    PlaceTwips(TitleArtwork, 17760, 2430, 10200, 6945);
    TitleArtwork->SetPicture(TitlePicture(TitleArtwork->size()));
}

// The notice area and the message lines above it.
void MainWindow::CreateNoticeArea()
{
    StatusLine = MakeTextBox(this, "StatusLine", 12);
    StatusLine->setReadOnly(true);
    PlaceTwips(StatusLine, 4455, 1380, 5800, 480);
    WaitBanner = MakeLabel(this, "WaitBanner", QString(), 24);
    PlaceTwips(WaitBanner, 10440, 1320, 7455, 615);
    PleaseWaitLabel = MakeLabel(this, "PleaseWaitLabel", QStringLiteral("お待ちください。"), 20);
    PlaceTwips(PleaseWaitLabel, 10440, 600, 7455, 615);

    NoticeText = Make<QPlainTextEdit>(this, "NoticeText");
    NoticeText->setFont(DesignFont(QString::fromUtf8(kGothic), 12));
    NoticeText->setReadOnly(true);
    NoticeText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PlaceTwips(NoticeText, 4455, 2430, 12720, 5500);
    CloseNoticeLabel
        = MakeLabel<ClickLabel>(this, "CloseNoticeLabel", QStringLiteral("お知らせを閉じる"), 9.75);
    CloseNoticeLabel->setAlignment(Qt::AlignCenter);
    CloseNoticeLabel->setCursor(Qt::PointingHandCursor);
    CloseNoticeLabel->setStyleSheet(QStringLiteral("QLabel { color: #1a3d8f; text-decoration: underline; }"));
    PlaceTwips(CloseNoticeLabel, 13200, 2040, 2600, 360);
}

// The registration panel and its controls (siblings laid over the panel).
void MainWindow::CreateRegistrationPanel()
{
    RegistrationPanel = Make<PictureBox>(this, "RegistrationPanel");
    RegistrationPanel->setStyleSheet(
        QStringLiteral("QLabel { background: #dfe9f5; border: 1px solid #8aa2c8; }"));
    PlaceTwips(RegistrationPanel, 4455, 9600, 12720, 2100);
    RegistrationPrompt = MakeLabel(this, "RegistrationPrompt",
        QStringLiteral("ニックネームを登録して下さい。　　個人情報の入力は必要ありません。"), 12);
    PlaceTwips(RegistrationPrompt, 4655, 9780, 12320, 420);
    NicknameLimitLabel = MakeLabel(this, "NicknameLimitLabel", QStringLiteral("１０文字以内："), 12);
    NicknameLimitLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PlaceTwips(NicknameLimitLabel, 4655, 10520, 2200, 450);
    NicknameInput = MakeTextBox(this, "NicknameInput", 14);
    // A nickname has at most ten characters: longer ones do not fit the
    // server's positions nor the state file's record.
    NicknameInput->setMaxLength(10);
    PlaceTwips(NicknameInput, 6900, 10470, 4500, 510);
    RegisterLabel = MakeLabel<ClickLabel>(this, "RegisterLabel", QStringLiteral("登録"), 12, true);
    RegisterLabel->setAlignment(Qt::AlignCenter);
    RegisterLabel->setCursor(Qt::PointingHandCursor);
    RegisterLabel->setStyleSheet(
        QStringLiteral("QLabel { background: #f3f3f3; border: 1px solid #7a7a7a; }"));
    PlaceTwips(RegisterLabel, 11600, 10470, 1200, 510);
}

// The buttons of the left column, the compact-window icon and the control
// that only holds the focus.
void MainWindow::CreateLeftColumn()
{
    QuitButton = MakeButton(this, "QuitButton", QStringLiteral("終了"), 9);
    PlaceTwips(QuitButton, 90, 120, 975, 420);
    CompactIcon = Make<PictureBox>(this, "CompactIcon");
    CompactIcon->SetPicture(WindowBarIcon());
    CompactIcon->setCursor(Qt::PointingHandCursor);
    PlaceTwips(CompactIcon, 90, 1230, 465, 300);
    CardMeaningsButton = MakeButton(this, "CardMeaningsButton", QStringLiteral("かるたの意味"), 9);
    PlaceTwips(CardMeaningsButton, 60, 1800, 1050, 900);
    InitialScreenButton = MakeButton(this, "InitialScreenButton", QStringLiteral("初期画面へ"), 9);
    PlaceTwips(InitialScreenButton, 60, 2900, 1050, 900);
    JoinButton = MakeButton(this, "JoinButton", QStringLiteral("参戦"), 9);
    PlaceTwips(JoinButton, 60, 4000, 1050, 500);
    SharedImageButton = MakeButton(this, "SharedImageButton", QStringLiteral("On"), 9);
    PlaceTwips(SharedImageButton, 60, 4600, 1050, 420);
    // FocusHolder only takes the keyboard focus away from the other controls: a
    // control that draws nothing, not even a blinking caret.
    FocusHolder = Make<QWidget>(this, "FocusHolder");
    FocusHolder->setFocusPolicy(Qt::StrongFocus);
    PlaceTwips(FocusHolder, 90, 15600, 300, 285);
}

// The shared picture, stretched over the notice area's place.
void MainWindow::CreateSharedPicture()
{
    SharedPicture = Make<PictureBox>(this, "SharedPicture");
    PlaceTwips(SharedPicture, 3780, 1800, 11385, 7395);
    ReturnHiddenPicture = Make<PictureBox>(this, "ReturnHiddenPicture");
    PlaceTwips(ReturnHiddenPicture, 18000, 9600, 3000, 3000);
}

// The board: the card slots with their letters, the player's name and the
// claim result in the gap cell, the start time below, the marks laid over a
// slot. LayOutBoard places them for the screen.
void MainWindow::CreateBoard()
{
    const QString gothic = QString::fromUtf8(kGothic);
    for (int i = 1; i <= 50; ++i) {
        BoardSlots[i] = Make<PictureBox>(this, "BoardSlots");
        BoardSlots[i]->setObjectName(QStringLiteral("BoardSlots_%1").arg(i));
        BoardSlots[i]->setCursor(Qt::PointingHandCursor);
    }
    for (int i = 0; i <= kCardCount; ++i) {
        SlotLetters[i] = Make<PressLabel>(this, "SlotLetters");
        SlotLetters[i]->setObjectName(QStringLiteral("SlotLetters_%1").arg(i));
        SlotLetters[i]->setText(SlotLetter(i));
        SlotLetters[i]->setFont(DesignFont(gothic, 12, true));
        SlotLetters[i]->setAlignment(Qt::AlignCenter);
        SlotLetters[i]->setStyleSheet(
            QStringLiteral("QLabel { background: #fff8d0; border: 1px solid #777; }"));
        PlaceTwips(SlotLetters[i], 0, 0, 330, 330);
    }
    PlayerNameLabel = MakeLabel(this, "PlayerNameLabel", QString(), 14, true);
    PlayerNameLabel->setAlignment(Qt::AlignCenter);
    PlayerNameLabel->setWordWrap(true);
    TakeResultText = MakeTextBox(this, "TakeResultText", 16);
    TakeResultText->setReadOnly(true);
    TakeResultText->setAlignment(Qt::AlignCenter);
    StartTimeCaption = MakeLabel(this, "StartTimeCaption", QStringLiteral("開始予定時刻"), 12);
    StartTimeCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StartTimeBox = MakeTextBox(this, "StartTimeBox", 14);
    StartTimeBox->setText(QStringLiteral("00:00:00"));
    StartTimeBox->setReadOnly(true);
    FaultMark = Make<PictureBox>(this, "FaultMark");
    SpecialCardEffect = Make<PictureBox>(this, "SpecialCardEffect");
}

// The designed start state: board, marks and panels hidden.
void MainWindow::HideAsDesigned()
{
    for (auto* image : BoardSlots)
        if (image)
            image->hide();
    for (auto* label : SlotLetters)
        label->hide();
    for (QWidget* w :
        std::initializer_list<QWidget*> { CloseNoticeLabel, NoticeText, StartTimeBox, StatusLine,
            StartTimeCaption, PlayerNameLabel, TakeResultText, RegistrationPrompt, NicknameLimitLabel,
            RegisterLabel, NicknameInput, RegistrationPanel, JoinButton, SharedImageButton, SharedPicture,
            ReturnHiddenPicture, FaultMark, SpecialCardEffect, PleaseWaitLabel })
        w->hide();
    // Pictures drawn over the board stay above the cards.
    FaultMark->raise();
    SpecialCardEffect->raise();
}

// What a screen reader announces for the controls that take input or show a
// result: the caption the player sees, or for a box, the caption beside it.
// Labels whose text changes keep their text as the name (it is what is
// announced) and say what they are in the description.
void MainWindow::NameForScreenReaders()
{
    NicknameInput->setAccessibleName(QStringLiteral("ニックネーム（１０文字以内）"));
    RegisterLabel->setAccessibleName(RegisterLabel->text());
    CloseNoticeLabel->setAccessibleName(CloseNoticeLabel->text());
    NoticeText->setAccessibleName(QStringLiteral("お知らせ"));
    StartTimeBox->setAccessibleName(StartTimeCaption->text());
    StatusLine->setAccessibleName(QStringLiteral("案内"));
    TakeResultText->setAccessibleName(QStringLiteral("札を取った結果"));
    PlayerNameLabel->setAccessibleDescription(QStringLiteral("参加者名"));
    WaitBanner->setAccessibleDescription(QStringLiteral("開始までの案内。押すとお知らせを開きます"));
    CompactIcon->setAccessibleName(QStringLiteral("小さな窓にする"));
    for (QPushButton* button :
        { JoinButton, SharedImageButton, QuitButton, CardMeaningsButton, InitialScreenButton })
        button->setAccessibleName(button->text());
    for (int i = 1; i <= kCardCount; ++i)
        BoardSlots[i]->setAccessibleName(QStringLiteral("札 %1").arg(i));
}

QWidget* MainWindow::Control(QLatin1String name) const
{
    return findChild<QWidget*>(QString(name), Qt::FindDirectChildrenOnly);
}

void MainWindow::LayOutBoard(const QSize& screenPixels)
{
    const int sw = static_cast<int>(screenPixels.width() * kTwipsPerPixel);
    const int sh = static_cast<int>(screenPixels.height() * kTwipsPerPixel);
    metrics_ = ComputeBoardMetrics(sw, sh);
    const BoardMetrics& m = metrics_;

    for (int i = 1; i <= kCardCount; ++i) {
        const QPoint corner = SlotTopLeft(m, i);
        PlaceTwips(BoardSlots[i], corner.x(), corner.y(), m.CardWidth, m.CardHeight);
        SlotLetters[i]->move(BoardSlots[i]->pos());
        SlotLetters[i]->raise();
    }

    // Start time right below slot 38, its caption in front of it.
    const QPoint slot38 = SlotTopLeft(m, 38);
    const int text8Top = slot38.y() + m.CardHeight + 10;
    PlaceTwips(StartTimeBox, slot38.x(), text8Top, 1900, 420);
    const QPoint slot37 = SlotTopLeft(m, 37);
    PlaceTwips(StartTimeCaption, slot37.x(), text8Top, slot38.x() - slot37.x() - 90, 420);

    // The gap cell of row 4: the player's name, the claim result below it.
    const QPoint slot41 = SlotTopLeft(m, 41);
    const QPoint slot5 = SlotTopLeft(m, 5);
    const int gapLeft = slot5.x() - (m.ColumnStep - m.CardWidth);
    const int gapWidth = 2 * m.ColumnStep - m.CardWidth;
    const int label3Height = m.CardHeight / 2;
    PlaceTwips(PlayerNameLabel, gapLeft, slot41.y(), gapWidth, label3Height);
    PlaceTwips(TakeResultText, gapLeft, slot41.y() + label3Height, gapWidth, m.CardHeight / 2);

    // Marks laid over a slot are a slot's size.
    FaultMark->resize(BoardSlots[1]->size());
    SpecialCardEffect->resize(BoardSlots[1]->size());
    FaultMark->SetPicture(tsukikage::FaultMark(FaultMark->size()));
    SpecialCardEffect->SetPicture(EffectPicture(SpecialCardEffect->size()));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit CloseRequested();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        emit Activated();
}

} // namespace tsukikage
