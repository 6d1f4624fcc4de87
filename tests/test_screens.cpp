// The windows on the screens players have. Run once per screen (CTest runs
// it for each screen of its table, naming it in TSUKIKAGE_TEST_SCREEN): the
// main screen's states keep every control on the screen, none over another,
// every text inside its control and readable; the fixed layout shrinks as
// one only on screens smaller than the designed 1920 x 1080; the artwork is
// painted at the screen's device pixel ratio and card pictures are scaled
// smoothly; the other windows are whole and where they belong.
#include "core/Client.h"
#include "match/InitialScreen.h"
#include "schedule/Schedule.h"
#include "screens/CompactWindow.h"
#include "screens/ExplanationWindow.h"
#include "screens/InfoScreens.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/Notices.h"
#include "screens/ResultsWindow.h"
#include "screens/ScreenStates.h"
#include "screens/SplashWindow.h"
#include "screens/Widgets.h"
#include "support/ClientFixture.h"
#include "support/Controls.h"
#include "support/Installation.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QtTest>

#include <functional>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

QRect ScreenArea()
{
    return QGuiApplication::primaryScreen()->geometry();
}

// A client started into the idle main screen against a scripted group
// server; registered as "さくら" when asked.
struct Fixture : ClientFixture {
    explicit Fixture(bool registered)
    {
        ServeIdleGroup(server);
        t.clock->SetWeekday(4);
        if (registered)
            Start(QStringLiteral("00012"), QStringLiteral("さくら"));
        else
            Start();
    }
};

// The states of the main screen this test looks at.
enum class MainState { Idle, RegistrationPanel, BoardInPlay };

// The idle screen is the start-up's. The registration panel: "初期画面へ",
// then the notice closed by a player without a nickname, both by the
// client's operations. The board in play is set up as a match shows it
// while a card is read (a match itself needs a whole scripted server), in
// the order its steps show it: the notice closed with the start time
// showing, the player's name in the gap cell (a nickname of ten characters,
// the longest there is), the board, and the outcome of a take.
void Reach(Fixture& f, MainState state)
{
    Client& c = f.c();
    MainWindow& main = f.main();
    switch (state) {
    case MainState::Idle:
        break;
    case MainState::RegistrationPanel:
        ReturnToInitialScreen(c);
        CloseNotice(c);
        break;
    case MainState::BoardInPlay:
        SetNoticeOpen(c, false);
        ApplyScreenState(c, kNicknameRegistered);
        Control<QLineEdit>(main, "StartTimeBox")->show();
        Control<ClickLabel>(main, "WaitBanner")->hide();
        Control<PressLabel>(main, "PlayerNameLabel")
            ->setText(QStringLiteral("あなたの名前は \n春夏秋冬東西南北上下 です"));
        Control<PressLabel>(main, "PlayerNameLabel")->show();
        ApplyScreenState(c, kBoardInPlay);
        Control<QLineEdit>(main, "TakeResultText")->setText(QStringLiteral("あなたが取りました"));
        Control<QLineEdit>(main, "TakeResultText")->show();
        break;
    }
}

// Controls that are a background for others: a control that overlaps one
// must lie wholly on it.
bool IsBackground(const MainWindow& main, const QWidget* control)
{
    return control == Control<PictureBox>(main, "RegistrationPanel")
        || control == Control<QFrame>(main, "TitleFrame");
}

QList<QWidget*> Controls(const QWidget& window)
{
    return window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

// Where a text box's text goes: inside its frame and a pixel of margin
// above and below.
QRect TextRoom(const QLineEdit* box)
{
    const int frame
        = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) : 0;
    return box->rect().adjusted(frame, frame + 1, -frame, -frame - 1);
}

// What is wrong with the text of a visible control: cut off, or smaller than
// readable. Empty when nothing is.
QString TextProblem(QWidget* control, double designedPoints)
{
    const QFont font = control->font();
    if (font.pointSizeF() + 1e-9 < std::min(designedPoints, kSmallestPoints))
        return QStringLiteral("font of %1 pt").arg(font.pointSizeF());
    const QFontMetrics metrics(font);
    if (auto* label = qobject_cast<QLabel*>(control); label && !label->text().isEmpty()) {
        const QRect room = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = metrics.boundingRect(room, flags, label->text());
        if (needed.width() > room.width() || needed.height() > room.height())
            return QStringLiteral("text needs %1 x %2 in %3 x %4")
                .arg(needed.width())
                .arg(needed.height())
                .arg(room.width())
                .arg(room.height());
    }
    if (auto* box = qobject_cast<QLineEdit*>(control)) {
        // The ink of what it holds (of a start time when empty) fits.
        const QString text = box->text().isEmpty() ? QStringLiteral("00:00:00") : box->text();
        const QRect room = TextRoom(box);
        const QRect ink = metrics.tightBoundingRect(text);
        if (ink.height() > room.height() || metrics.horizontalAdvance(text) > room.width())
            return QStringLiteral("text of %1 x %2 in %3 x %4")
                .arg(metrics.horizontalAdvance(text))
                .arg(ink.height())
                .arg(room.width())
                .arg(room.height());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        // A caption wraps onto as many lines as it needs (WrapButton); one
        // line at least must fit.
        if (metrics.height() > button->height() - 4)
            return QStringLiteral("caption of %1 px in %2 px").arg(metrics.height()).arg(button->height());
    }
    return {};
}

// Pixels of the image that are neither near black nor near white.
double GreyShare(const QImage& image, const QRect& area)
{
    int grey = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int level = qGray(image.pixel(x, y));
            if (level > 40 && level < 215)
                ++grey;
        }
    return double(grey) / (area.width() * area.height());
}

} // namespace

class ScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void mainScreen_data();
    void mainScreen();
    void fixedLayoutScalesAsOne();
    void boardFollowsItsSlots();
    void artworkAtDevicePixelRatio();
    void cardPicturesScaledSmoothly();
    void otherWindows();
};

void ScreensTest::initTestCase()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    qInfo("screen %dx%d logical pixels at device pixel ratio %g", screen->geometry().width(),
        screen->geometry().height(), screen->devicePixelRatio());
}

void ScreensTest::mainScreen_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("registered");
    QTest::newRow("idle") << int(MainState::Idle) << false;
    QTest::newRow("registration panel") << int(MainState::RegistrationPanel) << false;
    QTest::newRow("board in play") << int(MainState::BoardInPlay) << true;
}

// Every control on the screen; the visible ones apart (a control on a
// background panel wholly on it) with their texts inside and readable.
void ScreensTest::mainScreen()
{
    QFETCH(int, state);
    QFETCH(bool, registered);
    Fixture f(registered);
    QVERIFY(f.started);
    Reach(f, MainState(state));
    MainWindow& main = f.main();
    QVERIFY(main.isVisible());
    QCOMPARE(main.geometry(), ScreenArea());

    QList<QWidget*> visible;
    for (QWidget* control : Controls(main)) {
        QVERIFY2(main.rect().contains(control->geometry()),
            qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                           .arg(control->objectName())
                           .arg(control->x())
                           .arg(control->y())
                           .arg(control->width())
                           .arg(control->height())));
        if (control->isVisible())
            visible.append(control);
    }
    QVERIFY(visible.size() > 5);

    for (qsizetype i = 0; i < visible.size(); ++i)
        for (qsizetype j = i + 1; j < visible.size(); ++j) {
            QWidget* a = visible[i];
            QWidget* b = visible[j];
            // Edges that meet in the design may share a line of pixels once
            // twips are rounded to pixels.
            const QRect shared = a->geometry().intersected(b->geometry());
            if (shared.isEmpty() || shared.width() == 1 || shared.height() == 1)
                continue;
            const bool onBackground = (IsBackground(main, a) && a->geometry().contains(b->geometry()))
                || (IsBackground(main, b) && b->geometry().contains(a->geometry()));
            QVERIFY2(
                onBackground, qPrintable(a->objectName() + QStringLiteral(" overlaps ") + b->objectName()));
        }

    // The designed font sizes, read from a window that was never scaled.
    MainWindow designed(f.c().clock());
    for (QWidget* control : visible) {
        QWidget* original = designed.findChild<QWidget*>(control->objectName(), Qt::FindDirectChildrenOnly);
        QVERIFY(original);
        const QString problem = TextProblem(control, original->font().pointSizeF());
        QVERIFY2(problem.isEmpty(), qPrintable(control->objectName() + QStringLiteral(": ") + problem));
    }
}

// Below 1920 x 1080 every control but the board's keeps its designed place
// and size, all shrunk by the one factor that fits the screen; fonts shrink
// with it down to the smallest readable size. On 1920 x 1080 and larger
// screens the layout is the designed one.
void ScreensTest::fixedLayoutScalesAsOne()
{
    Fixture f(false);
    QVERIFY(f.started);
    MainWindow& main = f.main();
    const QSize screen = ScreenArea().size();
    const double scale = std::min({ 1.0, screen.width() / 1920.0, screen.height() / 1080.0 });
    QCOMPARE(main.LayoutScale(), scale);

    struct Designed {
        QWidget* control;
        QRectF twips;
        double points;
    };
    const Designed designed[] = {
        { Control<PictureBox>(main, "TitleArtwork"), { 17760, 2430, 10200, 6945 }, 0 },
        { Control<QPlainTextEdit>(main, "NoticeText"), { 4455, 2430, 12720, 6945 }, 12 },
        { Control<QLabel>(main, "TitleLabel"), { 4515, 300, 5280, 780 }, 24 },
        { Control<ClickLabel>(main, "WaitBanner"), { 10440, 1320, 7455, 615 }, 24 },
        { Control<ClickLabel>(main, "CloseNoticeLabel"), { 13200, 2040, 2600, 360 }, 9.75 },
        { Control<PictureBox>(main, "RegistrationPanel"), { 4455, 9600, 12720, 2100 }, 0 },
        { Control<QLineEdit>(main, "NicknameInput"), { 6900, 10470, 4500, 510 }, 14 },
        { Control<QPushButton>(main, "QuitButton"), { 90, 120, 975, 420 }, 9 },
        { Control<QPushButton>(main, "CardMeaningsButton"), { 60, 1800, 1050, 900 }, 9 },
    };
    for (const Designed& d : designed) {
        const QRectF& t = d.twips;
        QCOMPARE(d.control->geometry(), TwipRect(t.x(), t.y(), t.width(), t.height(), scale));
        if (d.points > 0)
            QCOMPARE(d.control->font().pointSizeF(), std::max(d.points * scale, std::min(d.points, 9.0)));
    }
    // The shared picture's top stays level with CardMeaningsButton's.
    QCOMPARE(Control<PictureBox>(main, "SharedPicture")->y(),
        Control<QPushButton>(main, "CardMeaningsButton")->y());
    // The title picture is painted for the size it has, its right edge on the screen.
    QCOMPARE(Control<PictureBox>(main, "TitleArtwork")->pixmap().deviceIndependentSize().toSize(),
        Control<PictureBox>(main, "TitleArtwork")->size());
    QVERIFY(Control<PictureBox>(main, "TitleArtwork")->geometry().right() < screen.width());
}

// The board fills the screen; the texts in its gap cell, the slots' letters,
// the start time below it and the marks laid over a slot follow the slots'
// size (the designed sizes are those on 1920 x 1080).
void ScreensTest::boardFollowsItsSlots()
{
    Fixture f(true);
    QVERIFY(f.started);
    MainWindow& main = f.main();
    const QSize screen = ScreenArea().size();
    const double slot = std::min(double(Control<PictureBox>(main, "BoardSlots", 1)->width()) / Px(2618),
        double(Control<PictureBox>(main, "BoardSlots", 1)->height()) / Px(2945));
    QVERIFY(std::abs(main.SlotScale() - slot) < 0.01);

    const std::pair<QWidget*, double> fonts[] = {
        { Control<PressLabel>(main, "PlayerNameLabel"), 14 },
        { Control<QLineEdit>(main, "TakeResultText"), 16 },
        { Control<PressLabel>(main, "SlotLetters", 1), 12 },
        { Control<PressLabel>(main, "StartTimeCaption"), 12 },
    };
    for (const auto& [control, points] : fonts)
        QVERIFY2(std::abs(control->font().pointSizeF() - std::max(points * main.SlotScale(), 9.0)) < 0.01,
            qPrintable(control->objectName()));

    QCOMPARE(
        Control<PictureBox>(main, "FaultMark")->size(), Control<PictureBox>(main, "BoardSlots", 1)->size());
    QCOMPARE(Control<PictureBox>(main, "SpecialCardEffect")->size(),
        Control<PictureBox>(main, "BoardSlots", 1)->size());
    QCOMPARE(Control<PressLabel>(main, "SlotLetters", 44)->pos(),
        Control<PictureBox>(main, "BoardSlots", 44)->pos());
    QVERIFY(Control<PressLabel>(main, "SlotLetters", 44)->width()
        < Control<PictureBox>(main, "BoardSlots", 44)->width() / 4);
    // The start time lies below slot 38 and on the screen.
    const int belowSlot = Control<QLineEdit>(main, "StartTimeBox")->y()
        - Control<PictureBox>(main, "BoardSlots", 38)->geometry().bottom();
    QVERIFY(belowSlot >= 1 && belowSlot <= 2);
    QVERIFY(Control<QLineEdit>(main, "StartTimeBox")->geometry().bottom() < screen.height());
    QVERIFY(Control<QLineEdit>(main, "StartTimeBox")->height() > 0);
}

// Artwork painted in code has a device pixel for every device pixel of its
// control: painted at the screen's ratio, for the size it is shown at.
void ScreensTest::artworkAtDevicePixelRatio()
{
    Fixture f(false);
    QVERIFY(f.started);
    Client& c = f.c();
    MainWindow& main = f.main();
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    const std::pair<QLabel*, QSize> pictures[] = {
        { Control<PictureBox>(main, "TitleArtwork"), Control<PictureBox>(main, "TitleArtwork")->size() },
        { Control<PictureBox>(main, "FaultMark"), Control<PictureBox>(main, "FaultMark")->size() },
        { Control<PictureBox>(main, "SpecialCardEffect"),
            Control<PictureBox>(main, "SpecialCardEffect")->size() },
        { Control<ClickPicture>(main, "CompactIcon"), QSize(31, 20) },
        { Control<PictureBox>(c.window<SplashWindow>(), "MoonPicture"),
            Control<PictureBox>(c.window<SplashWindow>(), "MoonPicture")->size() },
        { Control<PictureBox>(c.window<SplashWindow>(), "NamePicture"),
            Control<PictureBox>(c.window<SplashWindow>(), "NamePicture")->size() },
        { Control<PictureBox>(c.window<CompactWindow>(), "LogoPicture"), QSize(200, 30) },
    };
    for (const auto& [label, logical] : pictures) {
        const QPixmap picture = label->pixmap();
        QVERIFY2(!picture.isNull(), qPrintable(label->objectName()));
        QCOMPARE(picture.devicePixelRatio(), ratio);
        const QSize expected = (QSizeF(logical) * ratio).toSize();
        QVERIFY2(std::abs(picture.width() - expected.width()) <= 1
                && std::abs(picture.height() - expected.height()) <= 1,
            qPrintable(QStringLiteral("%1: %2x%3 device pixels for %4x%5")
                           .arg(label->objectName())
                           .arg(picture.width())
                           .arg(picture.height())
                           .arg(expected.width())
                           .arg(expected.height())));
    }
}

// A card picture is stretched to its slot with smoothing at the screen's
// device pixels: a picture of one-pixel black and white stripes becomes
// mostly greys, where scaling by copying pixels would keep black and white.
void ScreensTest::cardPicturesScaledSmoothly()
{
    Fixture f(true);
    QVERIFY(f.started);
    MainWindow& main = f.main();
    QImage stripes(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QString path = f.folder.filePath(QStringLiteral("stripes.png"));
    QVERIFY(stripes.save(path));
    PictureBox* slot = Control<PictureBox>(main, "BoardSlots", 1);
    QVERIFY(slot->LoadPicture(path));
    slot->show();

    const QImage shown = slot->grab().toImage();
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    QCOMPARE(shown.size(), (QSizeF(slot->size()) * ratio).toSize());
    const QRect inside = shown.rect().adjusted(4, 4, -4, -4);
    QVERIFY2(GreyShare(shown, inside) > 0.5, qPrintable(QString::number(GreyShare(shown, inside))));
}

// The results, explanation and message windows centred and whole, the splash
// centred across and at 40 % of the free height, the compact window whole in
// the top right corner: each with its controls inside.
void ScreensTest::otherWindows()
{
    Fixture f(false);
    QVERIFY(f.started);
    Client& c = f.c();
    const QRect screen = ScreenArea();

    c.window<ResultsWindow>().show();
    c.window<ExplanationWindow>().show();
    c.window<MessageWindow>().SetMessage(QStringLiteral("Time over です。"));
    c.window<MessageWindow>().ShowWindow();
    ShowPictureScreen(c);
    SplashWindow& splash = c.window<SplashWindow>();

    const QWidget* centred[]
        = { &c.window<ResultsWindow>(), &c.window<ExplanationWindow>(), &c.window<MessageWindow>() };
    for (const QWidget* window : centred) {
        const QRect frame = window->frameGeometry();
        QVERIFY2(screen.contains(frame), qPrintable(window->objectName()));
        QVERIFY2((frame.center() - screen.center()).manhattanLength() <= 2, qPrintable(window->objectName()));
    }
    const QRect splashFrame = splash.frameGeometry();
    QVERIFY(screen.contains(splashFrame));
    QVERIFY(std::abs(splashFrame.center().x() - screen.center().x()) <= 1);
    QVERIFY(std::abs(splashFrame.top() - int((screen.height() - splashFrame.height()) * 0.4)) <= 1);
    const QRect compact = c.window<CompactWindow>().frameGeometry();
    QVERIFY(screen.contains(compact));
    QCOMPARE(compact.topRight(), screen.topRight());

    const QWidget* windows[] = { &c.window<ResultsWindow>(), &c.window<ExplanationWindow>(),
        &c.window<MessageWindow>(), &c.window<CompactWindow>(), &splash };
    for (const QWidget* window : windows)
        for (const QWidget* control : Controls(*window))
            QVERIFY2(window->rect().contains(control->geometry()),
                qPrintable(window->objectName() + QLatin1Char('.') + control->objectName()));
}

TSUKIKAGE_TEST_MAIN_SCREEN(ScreensTest)

#include "test_screens.moc"
