#include "screens/MainWindow.h"

#include "screens/Artwork.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>

#include <algorithm>
#include <functional>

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

// Width of the border around a slot's letter (its style sheet).
constexpr int kLetterBorder = 1;

// The height a text box has for its text: inside its frame, less the pixel
// QLineEdit keeps above and below the text.
int TextRoom(const QLineEdit* box)
{
    const int frame
        = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) : 0;
    return box->height() - 2 * frame - 2;
}

// The start time has only the strip below the board, as tall as a fifty-fifth
// of the screen. Its box gets the largest font up to maxPoints, never under
// the smallest readable size, whose line fits inside its frame; where no
// such font does, the frame goes, and then the line or at least the digits'
// ink of the smallest readable font must fit.
void FitStartTimeFont(QLineEdit* box, double maxPoints)
{
    QFont font = box->font();
    const auto largest = [&](const std::function<int(const QFontMetrics&)>& height) {
        for (double points = maxPoints; points >= kSmallestPoints; points -= 0.25) {
            font.setPointSizeF(points);
            if (height(QFontMetrics(font)) <= TextRoom(box))
                return true;
        }
        return false;
    };
    const auto line = [](const QFontMetrics& metrics) { return metrics.height(); };
    const auto digits = [](const QFontMetrics& metrics) {
        return metrics.tightBoundingRect(QStringLiteral("0123456789:")).height();
    };
    box->setFrame(true);
    if (!largest(line)) {
        box->setFrame(false);
        if (!largest(line) && !largest(digits))
            font.setPointSizeF(kSmallestPoints);
    }
    box->setFont(font);
}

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
    // Frameless and topmost: the full-screen board stays above other
    // windows, with nothing of a window manager's frame over it.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    CreateControls();
    ForwardRequests();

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
    // Every font is set by now: keep its designed size, from which the
    // layout scales it.
    for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (control->testAttribute(Qt::WA_SetFont))
            designedPoints_.insert(control, control->font().pointSizeF());
    PaintArtwork();
}

void MainWindow::ForwardRequests()
{
    connect(WaitBanner, &ClickLabel::clicked, this, &MainWindow::NoticeRequested);
    connect(JoinButton, &QPushButton::clicked, this, &MainWindow::JoinRequested);
    connect(InitialScreenButton, &QPushButton::clicked, this, &MainWindow::InitialScreenRequested);
    connect(CloseNoticeLabel, &ClickLabel::clicked, this, &MainWindow::NoticeCloseRequested);
    connect(SharedImageButton, &QPushButton::clicked, this, &MainWindow::SharedImageRequested);
    connect(RegisterLabel, &ClickLabel::clicked, this, &MainWindow::RegistrationRequested);
    connect(QuitButton, &QPushButton::clicked, this, &MainWindow::QuitRequested);
    connect(CardMeaningsButton, &QPushButton::clicked, this, &MainWindow::CardMeaningsRequested);
    connect(RecordButton, &QPushButton::clicked, this, &MainWindow::RecordRequested);
    connect(CompactIcon, &ClickLabel::clicked, this, &MainWindow::CompactRequested);
    for (int i = 1; i <= kCardCount; ++i)
        connect(BoardSlots[i], &PressLabel::pressed, this, [this, i] { emit CardPressed(i); });
    ReadingSignalTimer.SetHandler([this] { emit ReadingSignalDue(); });
    SharedImageKeyTimer.SetHandler([this] { emit SharedImageKeyDue(); });
    SharedImageShowTimer.SetHandler([this] { emit SharedImageShowDue(); });
    StartWaitTimer.SetHandler([this] { emit StartWaitDue(); });
}

void MainWindow::Place(QWidget* control, double left, double top, double width, double height)
{
    designed_.push_back({ control, QRectF(left, top, width, height) });
    control->setGeometry(TwipRect(left, top, width, height, layoutScale_));
}

void MainWindow::SetDesignedHeight(QWidget* control, double twips)
{
    for (DesignedPlace& place : designed_)
        if (place.control == control) {
            place.twips.setHeight(twips);
            control->setGeometry(TwipRect(
                place.twips.x(), place.twips.y(), place.twips.width(), place.twips.height(), layoutScale_));
        }
}

double MainWindow::DesignedPoints(QWidget* control) const
{
    return designedPoints_.value(control, control->font().pointSizeF());
}

void MainWindow::SetPoints(QWidget* control, double points)
{
    QFont font = control->font();
    font.setPointSizeF(points);
    control->setFont(font);
}

void MainWindow::ScaleFixedLayout(double scale)
{
    layoutScale_ = scale;
    for (const DesignedPlace& place : designed_) {
        const QRectF& t = place.twips;
        place.control->setGeometry(TwipRect(t.x(), t.y(), t.width(), t.height(), scale));
        if (designedPoints_.contains(place.control))
            SetPoints(place.control, ScaledPoints(designedPoints_.value(place.control), scale));
    }
}

void MainWindow::PaintArtwork()
{
    const qreal ratio = devicePixelRatioF();
    TitleArtwork->SetPicture(TitlePicture(TitleArtwork->size(), ratio));
    CompactIcon->SetPicture(WindowBarIcon(ratio));
    FaultMark->SetPicture(tsukikage::FaultMark(FaultMark->size(), ratio));
    SpecialCardEffect->SetPicture(EffectPicture(SpecialCardEffect->size(), ratio));
}

// The title block of the idle screen: frame, title and the title artwork.
void MainWindow::CreateTitleBlock()
{
    TitleFrame = Make<QFrame>(this, "TitleFrame");
    TitleFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    TitleFrame->setLineWidth(2);
    Place(TitleFrame, 4455, 240, 5400, 900);
    TitleLabel = MakeLabel(this, "TitleLabel", QStringLiteral("　dividodo"), 24, true);
    TitleLabel->setFont(DesignFont(QString::fromUtf8(kMincho), 24, true));
    TitleLabel->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    Place(TitleLabel, 4515, 300, 5280, 780);

    // Its picture is painted for its size once the layout is scaled to the screen.
    TitleArtwork = Make<PictureBox>(this, "TitleArtwork");
    Place(TitleArtwork, 17760, 2430, 10200, 6945);
}

// The notice area and the message lines above it.
void MainWindow::CreateNoticeArea()
{
    StatusLine = MakeTextBox(this, "StatusLine", 12);
    StatusLine->setReadOnly(true);
    Place(StatusLine, 4455, 1380, 5800, 480);
    WaitBanner = MakeLabel<ClickLabel>(this, "WaitBanner", QString(), 24);
    Place(WaitBanner, 10440, 1320, 7455, 615);
    PleaseWaitLabel = MakeLabel(this, "PleaseWaitLabel", QStringLiteral("お待ちください。"), 20);
    Place(PleaseWaitLabel, 10440, 600, 7455, 615);

    NoticeText = Make<QPlainTextEdit>(this, "NoticeText");
    NoticeText->setFont(DesignFont(QString::fromUtf8(kGothic), 12));
    NoticeText->setReadOnly(true);
    NoticeText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Place(NoticeText, 4455, 2430, 12720, 5500);
    CloseNoticeLabel
        = MakeLabel<ClickLabel>(this, "CloseNoticeLabel", QStringLiteral("お知らせを閉じる"), 9.75);
    CloseNoticeLabel->setAlignment(Qt::AlignCenter);
    CloseNoticeLabel->setCursor(Qt::PointingHandCursor);
    CloseNoticeLabel->setStyleSheet(QStringLiteral("QLabel { color: #1a3d8f; text-decoration: underline; }"));
    Place(CloseNoticeLabel, 13200, 2040, 2600, 360);
}

// The registration panel and its controls (siblings laid over the panel).
void MainWindow::CreateRegistrationPanel()
{
    RegistrationPanel = Make<PictureBox>(this, "RegistrationPanel");
    RegistrationPanel->setStyleSheet(
        QStringLiteral("QLabel { background: #dfe9f5; border: 1px solid #8aa2c8; }"));
    Place(RegistrationPanel, 4455, 9600, 12720, 2100);
    RegistrationPrompt = MakeLabel(this, "RegistrationPrompt",
        QStringLiteral("ニックネームを登録して下さい。　　個人情報の入力は必要ありません。"), 12);
    Place(RegistrationPrompt, 4655, 9780, 12320, 420);
    NicknameLimitLabel = MakeLabel(this, "NicknameLimitLabel", QStringLiteral("１０文字以内："), 12);
    NicknameLimitLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Place(NicknameLimitLabel, 4655, 10520, 2200, 450);
    NicknameInput = MakeTextBox(this, "NicknameInput", 14);
    // A nickname has at most ten characters: longer ones do not fit the
    // server's positions nor the state file's record.
    NicknameInput->setMaxLength(10);
    Place(NicknameInput, 6900, 10470, 4500, 510);
    RegisterLabel = MakeLabel<ClickLabel>(this, "RegisterLabel", QStringLiteral("登録"), 12, true);
    RegisterLabel->setAlignment(Qt::AlignCenter);
    RegisterLabel->setCursor(Qt::PointingHandCursor);
    RegisterLabel->setStyleSheet(
        QStringLiteral("QLabel { background: #f3f3f3; border: 1px solid #7a7a7a; }"));
    Place(RegisterLabel, 11600, 10470, 1200, 510);
}

// The buttons of the left column, the compact-window icon and the control
// that only holds the focus.
void MainWindow::CreateLeftColumn()
{
    QuitButton = MakeButton(this, "QuitButton", QStringLiteral("終了"), 9);
    Place(QuitButton, 90, 120, 975, 420);
    CompactIcon = Make<ClickPicture>(this, "CompactIcon");
    CompactIcon->setCursor(Qt::PointingHandCursor);
    Place(CompactIcon, 90, 1230, 465, 300);
    CardMeaningsButton = MakeButton(this, "CardMeaningsButton", QStringLiteral("かるたの意味"), 9);
    Place(CardMeaningsButton, 60, 1800, 1050, 900);
    InitialScreenButton = MakeButton(this, "InitialScreenButton", QStringLiteral("初期画面へ"), 9);
    Place(InitialScreenButton, 60, 2900, 1050, 900);
    JoinButton = MakeButton(this, "JoinButton", QStringLiteral("参戦"), 9);
    Place(JoinButton, 60, 4000, 1050, 500);
    SharedImageButton = MakeButton(this, "SharedImageButton", QStringLiteral("On"), 9);
    Place(SharedImageButton, 60, 4600, 1050, 420);
    // Below the two buttons that are never shown, clear of the board.
    RecordButton = MakeButton(this, "RecordButton", QStringLiteral("成績"), 9);
    Place(RecordButton, 60, 5200, 1050, 500);
    // FocusHolder only takes the keyboard focus away from the other controls: a
    // control that draws nothing, not even a blinking caret.
    FocusHolder = Make<QWidget>(this, "FocusHolder");
    FocusHolder->setFocusPolicy(Qt::StrongFocus);
    Place(FocusHolder, 90, 15600, 300, 285);
}

// The shared picture, stretched over the notice area's place.
void MainWindow::CreateSharedPicture()
{
    SharedPicture = Make<PictureBox>(this, "SharedPicture");
    Place(SharedPicture, 3780, 1800, 11385, 7395);
    ReturnHiddenPicture = Make<PictureBox>(this, "ReturnHiddenPicture");
    Place(ReturnHiddenPicture, 18000, 9600, 3000, 3000);
}

// The board: the card slots with their letters, the player's name and the
// claim result in the gap cell, the start time below, the marks laid over a
// slot. LayOutBoard places them for the screen.
void MainWindow::CreateBoard()
{
    const QString gothic = QString::fromUtf8(kGothic);
    for (int i = 1; i <= kCardCount; ++i) {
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
        { JoinButton, SharedImageButton, QuitButton, CardMeaningsButton, InitialScreenButton, RecordButton })
        button->setAccessibleName(button->text());
    for (int i = 1; i <= kCardCount; ++i)
        BoardSlots[i]->setAccessibleName(QStringLiteral("札 %1").arg(i));
}

QString MainWindow::TypedNickname() const
{
    return NicknameInput->text();
}

void MainWindow::ApplyVisibility(std::span<const ControlVisibility> controls)
{
    for (const ControlVisibility& entry : controls) {
        if (qstrcmp(entry.control, "BoardSlots") == 0) {
            for (int i = 1; i <= kCardCount; ++i)
                BoardSlots[i]->setVisible(entry.visible);
        } else if (qstrcmp(entry.control, "SlotLetters") == 0) {
            for (int i = 1; i <= kCardCount; ++i)
                SlotLetters[i]->setVisible(entry.visible);
        } else if (QWidget* control = Control(QLatin1String(entry.control))) {
            control->setVisible(entry.visible);
        }
    }
}

void MainWindow::TakeOffBoard(int slot)
{
    BoardSlots[slot]->hide();
    SlotLetters[slot]->hide();
}

void MainWindow::ShowCardFace(int slot, const QString& path)
{
    BoardSlots[slot]->LoadPicture(path);
}

void MainWindow::ClearCardFace(int slot)
{
    BoardSlots[slot]->ClearPicture();
}

void MainWindow::FrameCardSlots()
{
    for (int i = 1; i <= kCardCount; ++i)
        BoardSlots[i]->SetThinBorder(true);
}

void MainWindow::PlaceFaultMark(int slot)
{
    FaultMark->move(BoardSlots[slot]->pos());
    FaultMark->raise();
}

void MainWindow::PlaceSpecialCardEffect(int slot)
{
    SpecialCardEffect->move(BoardSlots[slot]->pos());
    SpecialCardEffect->raise();
}

void MainWindow::SetTakeResult(const QString& text, const QColor& colour)
{
    QPalette palette = TakeResultText->palette();
    palette.setColor(QPalette::Text, colour);
    TakeResultText->setPalette(palette);
    TakeResultText->setText(text);
}

void MainWindow::SetTakeResultText(const QString& text)
{
    TakeResultText->setText(text);
}

void MainWindow::ShowCardNumber(int number)
{
    StatusLine->setText(QString::number(number));
}

void MainWindow::ClearStatusLine()
{
    StatusLine->clear();
}

void MainWindow::SetPlayerName(const QString& name)
{
    PlayerNameLabel->setText(name);
}

void MainWindow::ClearSharedPicture()
{
    SharedPicture->ClearPicture();
}

void MainWindow::ParkFocus()
{
    FocusHolder->setFocus();
}

const ClockTimer& MainWindow::TimerState(Timer timer) const
{
    switch (timer) {
    case Timer::ReadingSignal:
        return ReadingSignalTimer;
    case Timer::SharedImageKey:
        return SharedImageKeyTimer;
    case Timer::SharedImageShow:
        return SharedImageShowTimer;
    case Timer::StartWait:
        break;
    }
    return StartWaitTimer;
}

void MainWindow::HoldReadingSignal()
{
    ReadingSignalTimer.stop();
}

void MainWindow::PollReadingSignalAfter(std::chrono::milliseconds pause)
{
    ReadingSignalTimer.startAfter(pause);
}

void MainWindow::AlignSharedPicture()
{
    SharedPicture->move(SharedPicture->x(), CardMeaningsButton->y());
}

void MainWindow::SetNoticeHeight(double twips)
{
    SetDesignedHeight(NoticeText, twips);
}

void MainWindow::ShowStartTime(const QString& text)
{
    StartTimeBox->setText(text);
}

void MainWindow::SetStatusMessage(const QString& text)
{
    StatusLine->setText(text);
}

void MainWindow::SetWaitBanner(const QString& text)
{
    WaitBanner->setText(text);
}

void MainWindow::HoldStartWait()
{
    StartWaitTimer.stop();
}

void MainWindow::LoadSharedPicture(const QString& path)
{
    SharedPicture->LoadPicture(path);
}

void MainWindow::HoldSharedImageKeyPoll()
{
    SharedImageKeyTimer.stop();
}

void MainWindow::PollSharedImageKeyAfter(std::chrono::milliseconds pause)
{
    SharedImageKeyTimer.startAfter(pause);
}

void MainWindow::HoldSharedImageShow()
{
    SharedImageShowTimer.stop();
}

void MainWindow::ShowSharedImageAfter(std::chrono::milliseconds pause)
{
    SharedImageShowTimer.startAfter(pause);
}

void MainWindow::SetNoticeText(const QString& text)
{
    NoticeText->setPlainText(text);
}

void MainWindow::ShowNotice(bool open)
{
    NoticeText->setVisible(open);
    CloseNoticeLabel->setVisible(open);
}

void MainWindow::SetTimers(bool on)
{
    for (ClockTimer* timer :
        { &ReadingSignalTimer, &SharedImageKeyTimer, &SharedImageShowTimer, &StartWaitTimer }) {
        if (on)
            timer->start();
        else
            timer->stop();
    }
}

void MainWindow::BeginStartWait()
{
    StartWaitTimer.start();
}

QWidget* MainWindow::Control(QLatin1String name) const
{
    return findChild<QWidget*>(QString(name), Qt::FindDirectChildrenOnly);
}

void MainWindow::LayOutBoard(const QSize& screenPixels)
{
    // Everything but the board keeps its designed place, shrunk as one on a
    // screen smaller than the designed one.
    ScaleFixedLayout(FitScale(screenPixels));

    const int sw = static_cast<int>(screenPixels.width() * kTwipsPerPixel);
    const int sh = static_cast<int>(screenPixels.height() * kTwipsPerPixel);
    metrics_ = ComputeBoardMetrics(sw, sh);
    const BoardMetrics& m = metrics_;
    // The texts and marks on the board follow its slots: their designed
    // sizes are those of the slots on the designed screen.
    const BoardMetrics designed = ComputeBoardMetrics(
        kDesignedScreen.width() * int(kTwipsPerPixel), kDesignedScreen.height() * int(kTwipsPerPixel));
    slotScale_
        = std::min(double(m.CardWidth) / designed.CardWidth, double(m.CardHeight) / designed.CardHeight);

    for (int i = 1; i <= kCardCount; ++i) {
        const QPoint corner = SlotTopLeft(m, i);
        PlaceTwips(BoardSlots[i], corner.x(), corner.y(), m.CardWidth, m.CardHeight);
    }
    // A letter's box is at least as tall as its letter (the font stops at
    // the smallest readable size, the box need not).
    for (int i = 0; i <= kCardCount; ++i)
        SetPoints(SlotLetters[i], ScaledPoints(DesignedPoints(SlotLetters[i]), slotScale_));
    const int letterSide
        = std::max(Px(330, slotScale_), SlotLetters[0]->fontMetrics().height() + 2 * kLetterBorder);
    for (int i = 1; i <= kCardCount; ++i) {
        SlotLetters[i]->setGeometry(QRect(BoardSlots[i]->pos(), QSize(letterSide, letterSide)));
        SlotLetters[i]->raise();
    }

    // Start time right below slot 38, its caption in front of it, both as
    // tall as the room left below the board allows.
    const QPoint slot38 = SlotTopLeft(m, 38);
    const int startTimeTop = slot38.y() + m.CardHeight + 10;
    const int startTimeHeight
        = std::max(0, std::min(Px(420, slotScale_), screenPixels.height() - Px(startTimeTop)));
    StartTimeBox->setGeometry(Px(slot38.x()), Px(startTimeTop), Px(1900, slotScale_), startTimeHeight);
    FitStartTimeFont(StartTimeBox, ScaledPoints(DesignedPoints(StartTimeBox), slotScale_));
    const QPoint slot37 = SlotTopLeft(m, 37);
    StartTimeCaption->setGeometry(
        Px(slot37.x()), Px(startTimeTop), Px(slot38.x() - slot37.x() - 90), startTimeHeight);
    SetPoints(StartTimeCaption, ScaledPoints(DesignedPoints(StartTimeCaption), slotScale_));

    // The gap cell of row 4: the player's name, the claim result below it.
    const QPoint slot41 = SlotTopLeft(m, 41);
    const QPoint slot5 = SlotTopLeft(m, 5);
    const int gapLeft = slot5.x() - (m.ColumnStep - m.CardWidth);
    const int gapWidth = 2 * m.ColumnStep - m.CardWidth;
    const int nameHeight = m.CardHeight / 2;
    PlaceTwips(PlayerNameLabel, gapLeft, slot41.y(), gapWidth, nameHeight);
    TakeResultText->setGeometry(PlayerNameLabel->x(), PlayerNameLabel->y() + PlayerNameLabel->height(),
        PlayerNameLabel->width(), Px(m.CardHeight / 2));
    SetPoints(PlayerNameLabel, ScaledPoints(DesignedPoints(PlayerNameLabel), slotScale_));
    SetPoints(TakeResultText, ScaledPoints(DesignedPoints(TakeResultText), slotScale_));

    // Marks laid over a slot are a slot's size.
    FaultMark->resize(BoardSlots[1]->size());
    SpecialCardEffect->resize(BoardSlots[1]->size());
    PaintArtwork();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit CloseRequested();
}

} // namespace tsukikage
