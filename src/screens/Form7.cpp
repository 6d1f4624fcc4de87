/*
 * Builds the main board screen. Free functions turn a screen size in twips into board metrics, a
 * slot number into its top-left corner, and a slot number into its letter label. Form7 creates
 * every control, most of them hidden, in its designed place. The constructor starts two of the
 * four timers. LayOutBoard must then be called with the screen's pixel size before the cards,
 * letter labels, start-time box, gap-cell name and marks get their final places and pictures.
 * Close and activation events are passed on as the CloseRequested and Activated signals.
 */
#include "screens/Form7.h"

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
    // Worked example for sw = 19200 and sh = 14400: CardWidth 1745 (19200 / 11 = 1745.45),
    // CardHeight 2618, ColumnStep 2021, RowStep 2880, GridLeft 768, GridTop 48. ColumnStep exceeds
    // CardWidth, which leaves a 276-twip gutter between columns.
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
    // Slots 1..36 fill rows 0 to 3 from left to right, nine per row; slot 10 is row 1, column 0.
    // Slots 37..40 take columns 0..3 of row 4, and 41..44 take columns 5..8 (41 − 36 = 5), so
    // column 4 of row 4 stays empty.
    if (slot <= 36) {
        row = (slot - 1) / 9;
        column = (slot - 1) % 9;
    } else {
        row = 4;
        column = slot <= 40 ? slot - 37 : slot - 36;
    }
    // Only the top row sits at GridTop. The other rows start at a whole multiple of RowStep, so
    // row 1 is at RowStep, not at GridTop + RowStep.
    const int top = row == 0 ? m.GridTop : row * m.RowStep;
    return QPoint(m.GridLeft + column * m.ColumnStep, top);
}

QString SlotLetter(int slot)
{
    // Zero and negative slots get "A", the same letter as slot 1. Slot 27 gives "a" and slot 44
    // gives "r".
    if (slot <= 0)
        return QStringLiteral("A");
    if (slot <= 26)
        return QString(QChar(u'A' + (slot - 1)));
    return QString(QChar(u'a' + (slot - 27)));
}

namespace {

// Every control of the screen goes through Named with its design name, so its objectName is the
// name Control looks up.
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

PressLabel* MakeLabel(
    QWidget* parent, const char* name, const QString& caption, double points, bool bold = false)
{
    auto* label = Make<PressLabel>(parent, name);
    label->setText(caption);
    label->setFont(DesignFont(QString::fromUtf8(kGothic), points, bold));
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, double points)
{
    // Built directly rather than through Make, because WrapButton takes its caption in its
    // constructor.
    auto* button = Named(new WrapButton(caption, parent), name);
    button->setFont(DesignFont(QString::fromUtf8(kGothic), points));
    return button;
}

} // namespace

Form7::Form7(Clock& clock)
    : Timer2(clock, std::chrono::milliseconds(100))
    , Timer3(clock, std::chrono::milliseconds(100))
    , Timer4(clock, std::chrono::milliseconds(20))
    , Timer5(clock, std::chrono::milliseconds(10))
{
    // Runs before CreateControls, which sets the font of every control it creates.
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("ツキカゲ"));
    setWindowIcon(AppIcon());
    SetBackground(this, kLightYellow);
    // Topmost, as the full-screen board must stay above other windows.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    CreateControls();

    // Only Timer2 and Timer4 run from the start; Timer3 and Timer5 stay stopped here.
    Timer2.start();
    Timer4.start();
}

void Form7::CreateControls()
{
    const QString gothic = QString::fromUtf8(kGothic);

    // Title block of the idle screen.
    Shape1 = Make<QFrame>(this, "Shape1");
    Shape1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Shape1->setLineWidth(2);
    PlaceTwips(Shape1, 4455, 240, 5400, 900);
    // MakeLabel gives the label a Gothic font, and the next line replaces it with Mincho at the
    // same size.
    Label9 = MakeLabel(this, "Label9", QStringLiteral("　dividodo"), 24, true);
    Label9->setFont(DesignFont(QString::fromUtf8(kMincho), 24, true));
    Label9->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    PlaceTwips(Label9, 4515, 300, 5280, 780);

    Picture1 = Make<PictureBox>(this, "Picture1");
    PlaceTwips(Picture1, 17760, 2430, 10200, 6945);
    // The box is placed first because TitlePicture renders at the box's current size.
    Picture1->SetPicture(TitlePicture(Picture1->size()));

    // Notice area and the message label above it.
    Text9 = MakeTextBox(this, "Text9", 12);
    Text9->setReadOnly(true);
    PlaceTwips(Text9, 4455, 1380, 5800, 480);
    Label2 = MakeLabel(this, "Label2", QString(), 24);
    PlaceTwips(Label2, 10440, 1320, 7455, 615);
    Label8 = MakeLabel(this, "Label8", QStringLiteral("お待ちください。"), 20);
    PlaceTwips(Label8, 10440, 600, 7455, 615);

    Text11 = Make<QPlainTextEdit>(this, "Text11");
    Text11->setFont(DesignFont(gothic, 12));
    Text11->setReadOnly(true);
    Text11->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PlaceTwips(Text11, 4455, 2430, 12720, 5500);
    Label4 = MakeLabel(this, "Label4", QStringLiteral("お知らせを閉じる"), 9.75);
    Label4->setAlignment(Qt::AlignCenter);
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->setStyleSheet(QStringLiteral("QLabel { color: #1a3d8f; text-decoration: underline; }"));
    PlaceTwips(Label4, 13200, 2040, 2600, 360);

    // Registration panel and its controls (siblings laid over the panel).
    Picture2 = Make<PictureBox>(this, "Picture2");
    Picture2->setStyleSheet(QStringLiteral("QLabel { background: #dfe9f5; border: 1px solid #8aa2c8; }"));
    PlaceTwips(Picture2, 4455, 9600, 12720, 2100);
    Label7 = MakeLabel(this, "Label7",
        QStringLiteral("ニックネームを登録して下さい。　　個人情報の入力は必要ありません。"), 12);
    PlaceTwips(Label7, 4655, 9780, 12320, 420);
    Label6 = MakeLabel(this, "Label6", QStringLiteral("１０文字以内："), 12);
    Label6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PlaceTwips(Label6, 4655, 10520, 2200, 450);
    Text2 = MakeTextBox(this, "Text2", 14);
    // A nickname has at most ten characters: longer ones do not fit the
    // server's positions nor the state file's record.
    Text2->setMaxLength(10);
    PlaceTwips(Text2, 6900, 10470, 4500, 510);
    Label5 = MakeLabel(this, "Label5", QStringLiteral("登録"), 12, true);
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->setStyleSheet(QStringLiteral("QLabel { background: #f3f3f3; border: 1px solid #7a7a7a; }"));
    PlaceTwips(Label5, 11600, 10470, 1200, 510);

    // Left column.
    Command4 = MakeButton(this, "Command4", QStringLiteral("終了"), 9);
    PlaceTwips(Command4, 90, 120, 975, 420);
    Image6 = Make<PictureBox>(this, "Image6");
    Image6->SetPicture(WindowBarIcon());
    Image6->setCursor(Qt::PointingHandCursor);
    PlaceTwips(Image6, 90, 1230, 465, 300);
    Command6 = MakeButton(this, "Command6", QStringLiteral("かるたの意味"), 9);
    PlaceTwips(Command6, 60, 1800, 1050, 900);
    Command7 = MakeButton(this, "Command7", QStringLiteral("初期画面へ"), 9);
    PlaceTwips(Command7, 60, 2900, 1050, 900);
    Command1 = MakeButton(this, "Command1", QStringLiteral("参戦"), 9);
    PlaceTwips(Command1, 60, 4000, 1050, 500);
    Command3 = MakeButton(this, "Command3", QStringLiteral("On"), 9);
    PlaceTwips(Command3, 60, 4600, 1050, 420);
    // Text3 only takes the keyboard focus away from the other controls: a
    // control that draws nothing, not even a blinking caret.
    Text3 = Make<QWidget>(this, "Text3");
    Text3->setFocusPolicy(Qt::StrongFocus);
    PlaceTwips(Text3, 90, 15600, 300, 285);

    // Shared picture: stretched over the notice area's place.
    Image5 = Make<PictureBox>(this, "Image5");
    PlaceTwips(Image5, 3780, 1800, 11385, 7395);
    Image3 = Make<PictureBox>(this, "Image3");
    PlaceTwips(Image3, 18000, 9600, 3000, 3000);

    // Board.
    for (int i = 1; i <= 50; ++i) {
        // Each board picture is renamed Image1_N right away, so all 50 have distinct objectNames
        // for Control. Index 0 is never created and stays null.
        Image1[i] = Make<PictureBox>(this, "Image1");
        Image1[i]->setObjectName(QStringLiteral("Image1_%1").arg(i));
        Image1[i]->setCursor(Qt::PointingHandCursor);
    }
    for (int i = 0; i <= 44; ++i) {
        Label10[i] = Make<PressLabel>(this, "Label10");
        Label10[i]->setObjectName(QStringLiteral("Label10_%1").arg(i));
        // Label10[0] reads "A", like Label10[1]. LayOutBoard moves only labels 1..44, so label 0
        // stays at the origin.
        Label10[i]->setText(SlotLetter(i));
        Label10[i]->setFont(DesignFont(gothic, 12, true));
        Label10[i]->setAlignment(Qt::AlignCenter);
        Label10[i]->setStyleSheet(QStringLiteral("QLabel { background: #fff8d0; border: 1px solid #777; }"));
        // Only the 330 by 330 twip size lasts. The 0,0 position holds until LayOutBoard moves the
        // label onto its card.
        PlaceTwips(Label10[i], 0, 0, 330, 330);
    }
    Label3 = MakeLabel(this, "Label3", QString(), 14, true);
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setWordWrap(true);
    Text5 = MakeTextBox(this, "Text5", 16);
    Text5->setReadOnly(true);
    Text5->setAlignment(Qt::AlignCenter);
    Label1 = MakeLabel(this, "Label1", QStringLiteral("開始予定時刻"), 12);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Text8 = MakeTextBox(this, "Text8", 14);
    Text8->setText(QStringLiteral("00:00:00"));
    Text8->setReadOnly(true);
    Image8 = Make<PictureBox>(this, "Image8");
    Image10 = Make<PictureBox>(this, "Image10");

    // Runs after every control exists, because it reads captions such as Label1's and Label5's
    // text.
    NameForScreenReaders();

    // Designed start state: board, marks and panels hidden.
    for (auto* image : Image1)
        if (image)
            image->hide();
    // Unlike Image1, whose index 0 is null, every Label10 entry was created, so this loop needs no
    // check.
    for (auto* label : Label10)
        label->hide();
    for (QWidget* w :
        std::initializer_list<QWidget*> { Label4, Text11, Text8, Text9, Label1, Label3, Text5, Label7, Label6,
            Label5, Text2, Picture2, Command1, Command3, Image5, Image3, Image8, Image10, Label8 })
        w->hide();
    // Pictures drawn over the board stay above the cards.
    Image8->raise();
    Image10->raise();
}

// What a screen reader announces for the controls that take input or show a
// result: the caption the player sees, or for a box, the caption beside it.
// Labels whose text changes keep their text as the name (it is what is
// announced) and say what they are in the description.
void Form7::NameForScreenReaders()
{
    // The name states the ten-character limit that the box enforces through setMaxLength.
    Text2->setAccessibleName(QStringLiteral("ニックネーム（１０文字以内）"));
    Label5->setAccessibleName(Label5->text());
    Label4->setAccessibleName(Label4->text());
    Text11->setAccessibleName(QStringLiteral("お知らせ"));
    Text8->setAccessibleName(Label1->text());
    Text9->setAccessibleName(QStringLiteral("案内"));
    Text5->setAccessibleName(QStringLiteral("札を取った結果"));
    Label3->setAccessibleDescription(QStringLiteral("参加者名"));
    Label2->setAccessibleDescription(QStringLiteral("開始までの案内。押すとお知らせを開きます"));
    Image6->setAccessibleName(QStringLiteral("小さな窓にする"));
    for (QPushButton* button : { Command1, Command3, Command4, Command6, Command7 })
        button->setAccessibleName(button->text());
    // Only the 44 grid pictures get a name; pictures 45..50 have none.
    for (int i = 1; i <= 44; ++i)
        Image1[i]->setAccessibleName(QStringLiteral("札 %1").arg(i));
}

QWidget* Form7::Control(QLatin1String name) const
{
    // Searches direct children only. Every control is created with this window as parent, and all
    // design names are distinct (including Image1_N and Label10_N), so the first match is the only
    // one.
    return findChild<QWidget*>(QString(name), Qt::FindDirectChildrenOnly);
}

void Form7::LayOutBoard(const QSize& screenPixels)
{
    // Pixels are converted with kTwipsPerPixel and truncated, so all later metrics are whole
    // twips.
    const int sw = static_cast<int>(screenPixels.width() * kTwipsPerPixel);
    const int sh = static_cast<int>(screenPixels.height() * kTwipsPerPixel);
    // Stored so that Metrics() returns the layout applied last.
    metrics_ = ComputeBoardMetrics(sw, sh);
    const BoardMetrics& m = metrics_;

    for (int i = 1; i <= 44; ++i) {
        const QPoint corner = SlotTopLeft(m, i);
        PlaceTwips(Image1[i], corner.x(), corner.y(), m.CardWidth, m.CardHeight);
        // The card must be placed before this line, since the label copies its pixel position.
        // Raising then puts the letter above its card.
        Label10[i]->move(Image1[i]->pos());
        Label10[i]->raise();
    }

    // Start time right below slot 38, its caption in front of it.
    const QPoint slot38 = SlotTopLeft(m, 38);
    // Text8 starts 10 twips below the bottom of slot 38's card. Label1 runs from slot 37's left
    // edge to 90 twips short of Text8, which makes it ColumnStep − 90 wide.
    const int text8Top = slot38.y() + m.CardHeight + 10;
    PlaceTwips(Text8, slot38.x(), text8Top, 1900, 420);
    const QPoint slot37 = SlotTopLeft(m, 37);
    PlaceTwips(Label1, slot37.x(), text8Top, slot38.x() - slot37.x() - 90, 420);

    // The gap cell of row 4: the player's name, the claim result below it.
    const QPoint slot41 = SlotTopLeft(m, 41);
    const QPoint slot5 = SlotTopLeft(m, 5);
    // gapLeft is the right edge of slot 40's card: slot 5's left edge minus the gutter. gapWidth
    // reaches exactly to slot 41's left edge. With ColumnStep 2021, CardWidth 1745 and GridLeft
    // 768, gapLeft = 8084 − 276 = 7808 and gapWidth = 2297. Label3 takes the upper half of that
    // cell and Text5 the lower half.
    const int gapLeft = slot5.x() - (m.ColumnStep - m.CardWidth);
    const int gapWidth = 2 * m.ColumnStep - m.CardWidth;
    const int label3Height = m.CardHeight / 2;
    PlaceTwips(Label3, gapLeft, slot41.y(), gapWidth, label3Height);
    PlaceTwips(Text5, gapLeft, slot41.y() + label3Height, gapWidth, m.CardHeight / 2);

    // Marks laid over a slot are a slot's size.
    Image8->resize(Image1[1]->size());
    Image10->resize(Image1[1]->size());
    Image8->SetPicture(FaultMark(Image8->size()));
    Image10->SetPicture(EffectPicture(Image10->size()));
}

void Form7::closeEvent(QCloseEvent* event)
{
    // The close is accepted here; anything further is left to whatever handles CloseRequested.
    event->accept();
    emit CloseRequested();
}

void Form7::changeEvent(QEvent* event)
{
    // The base handler runs first. Activated is emitted only when the change makes this window
    // active, not when it loses activation.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        emit Activated();
}

} // namespace tsukikage
