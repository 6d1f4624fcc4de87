// The client's windows on a real X display with a window manager
// (tests/desktop/under_openbox.sh starts Xvfb and openbox and runs this
// program in it): the main screen covers the whole screen, title bar and
// panels notwithstanding, with the bottom row of cards and the start time
// on it; the other windows keep their frames and places and come up above
// the board. A screenshot of the board is saved where TSUKIKAGE_SHOTS says.
#include "app/Startup.h"
#include "core/Client.h"
#include "platform/SystemPlatform.h"
#include "screens/CompactWindow.h"
#include "screens/ExplanationWindow.h"
#include "screens/InfoScreens.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/Notices.h"
#include "screens/ResultsWindow.h"
#include "screens/ScreenStates.h"
#include "screens/Widgets.h"
#include "support/Controls.h"
#include "support/Installation.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

// A window manager answers a map or a move in its own time: how long the
// checks below wait for the windows to settle before they look.
constexpr int kSettleMs = 10000;

QRect ScreenRect()
{
    return QGuiApplication::primaryScreen()->geometry();
}

// What the screen shows in a rectangle of global coordinates, as the X
// server has it (not what the widget would paint).
QImage OnScreen(const QRect& global)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect r = global.translated(-screen->geometry().topLeft());
    return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The widget as it paints itself.
QImage Painted(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The screen shows the widget, whole and uncovered: every pixel of it as the
// widget paints itself.
bool ShownWhole(QWidget* widget)
{
    const QRect global(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    if (!ScreenRect().contains(global))
        return false;
    const QImage shown = OnScreen(global);
    const QImage painted = Painted(widget);
    if (shown != painted && qEnvironmentVariableIsSet("TSUKIKAGE_DEBUG_SHOTS")) {
        shown.save(QStringLiteral("/tmp/shown-%1.png").arg(widget->objectName()));
        painted.save(QStringLiteral("/tmp/painted-%1.png").arg(widget->objectName()));
    }
    return shown == painted;
}

// What xwininfo says of an X window.
QString WindowInfo(const QString& id, const QString& option = {})
{
    QProcess xwininfo;
    QStringList arguments { QStringLiteral("-id"), id };
    if (!option.isEmpty())
        arguments.prepend(option);
    xwininfo.start(QStringLiteral("xwininfo"), arguments);
    if (!xwininfo.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
}

QString Field(const QString& info, const QString& pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(info);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The window on the screen with the window manager's frame around it, as
// the X server has it: the window's ancestor just below the root window.
// Qt keeps its own idea of a frame, which can lag behind the window
// manager's.
QRect FrameOnScreen(const QWidget& window)
{
    QString id = QStringLiteral("0x%1").arg(window.winId(), 0, 16);
    for (int depth = 0; depth < 10; ++depth) {
        const QString tree = WindowInfo(id, QStringLiteral("-children"));
        const QString root = Field(tree, QStringLiteral("Root window id: (0x[0-9a-f]+)"));
        const QString parent = Field(tree, QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
        if (root.isEmpty() || parent.isEmpty())
            return {};
        if (parent == root)
            break;
        id = parent;
    }
    const QString info = WindowInfo(id);
    const auto value = [&info](const char* label) {
        const QString text = Field(info, QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(label)));
        return text.isEmpty() ? -1 : text.toInt();
    };
    return QRect(
        value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

// A card picture with its number, as a face set holds them.
QString MakeCardPicture(const QString& folder, int card)
{
    QImage picture(180, 240, QImage::Format_RGB32);
    picture.fill(QColor(250, 246, 232));
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(120, 40, 40), 6));
    painter.drawRect(picture.rect().adjusted(6, 6, -7, -7));
    QFont font = painter.font();
    font.setPixelSize(90);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QString::number(card));
    painter.end();
    const QString path = QDir(folder).filePath(QStringLiteral("%1.jpg").arg(card));
    picture.save(path);
    return path;
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void mainScreenCoversTheScreen();
    void otherWindowsKeepTheirFramesAndPlaces();

private:
    // A client started into the idle main screen, shown as the splash hides.
    struct Started {
        ScriptedServer server;
        QTemporaryDir folder;
        TestClient t;
        Started()
            : t(MakeTestClient({ .client = { .programFolder = folder.path() } }))
        {
        }
    };
    static bool Start(Started& s);
};

void DesktopTest::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display with a window manager (tests/desktop/under_openbox.sh)");
}

bool DesktopTest::Start(Started& s)
{
    ServeIdleGroup(s.server);
    s.t.clock->SetWeekday(4);
    if (!StartClient(*s.t, s.server, s.folder.path(), QStringLiteral("01234"), QStringLiteral("つきこ")))
        return false;
    MainWindow& main = s.t->window<MainWindow>();
    const bool exposed = QTest::qWaitForWindowExposed(&main, kSettleMs);
    return exposed;
}

// On the screen as the window manager leaves it: the main window is the
// screen, without a frame; the board in play has its bottom row of cards
// and the start time below it on the screen, as the board is painted.
void DesktopTest::mainScreenCoversTheScreen()
{
    Started s;
    QVERIFY(Start(s));
    Client& c = *s.t;
    MainWindow& main = c.window<MainWindow>();
    const QRect screen = ScreenRect();

    QTRY_COMPARE_WITH_TIMEOUT(main.geometry(), screen, kSettleMs);
    QTRY_COMPARE_WITH_TIMEOUT(FrameOnScreen(main), screen, kSettleMs);
    QVERIFY(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The board follows the screen's size.
    const BoardMetrics expected = ComputeBoardMetrics(static_cast<int>(screen.width() * kTwipsPerPixel),
        static_cast<int>(screen.height() * kTwipsPerPixel));
    QCOMPARE(main.Metrics().CardHeight, expected.CardHeight);
    QCOMPARE(main.Metrics().RowStep, expected.RowStep);

    // The board in play: the notice closed, every slot with its card, the
    // start time below.
    const QString faces = s.folder.filePath(QStringLiteral("イメージ"));
    SetNoticeOpen(c, false);
    ApplyScreenState(c, kBoardInPlay);
    for (int i = 1; i <= kCardCount; ++i) {
        Control<PictureBox>(main, "BoardSlots", i)->SetThinBorder(true);
        QVERIFY(Control<PictureBox>(main, "BoardSlots", i)->LoadPicture(MakeCardPicture(faces, i)));
        Control<PictureBox>(main, "BoardSlots", i)->show();
    }
    Control<QLineEdit>(main, "StartTimeBox")->show();
    Control<PressLabel>(main, "PlayerNameLabel")->setText(QStringLiteral("あなたの名前は \nつきこ です"));
    Control<PressLabel>(main, "PlayerNameLabel")->show();

    // Lowest pixel of the bottom row, and the start time box: on the screen
    // and drawn there as the widgets paint them.
    for (int slot = 37; slot <= kCardCount; ++slot) {
        QWidget* card = Control<PictureBox>(main, "BoardSlots", slot);
        const QPoint bottom = card->mapToGlobal(QPoint(0, card->height() - 1));
        QVERIFY2(screen.contains(bottom),
            qPrintable(QStringLiteral("slot %1 ends at y %2").arg(slot).arg(bottom.y())));
    }
    const QPoint startBottom
        = Control<QLineEdit>(main, "StartTimeBox")
              ->mapToGlobal(QPoint(0, Control<QLineEdit>(main, "StartTimeBox")->height() - 1));
    QVERIFY2(screen.contains(startBottom),
        qPrintable(QStringLiteral("start time ends at y %1").arg(startBottom.y())));
    QTRY_VERIFY_WITH_TIMEOUT(ShownWhole(Control<PictureBox>(main, "BoardSlots", 41)), kSettleMs);
    QTRY_VERIFY_WITH_TIMEOUT(ShownWhole(Control<PictureBox>(main, "BoardSlots", 37)), kSettleMs);
    QTRY_VERIFY_WITH_TIMEOUT(ShownWhole(Control<QLineEdit>(main, "StartTimeBox")), kSettleMs);

    const QString shots = qEnvironmentVariable("TSUKIKAGE_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        const QString file = QDir(shots).filePath(
            QStringLiteral("board-%1x%2.png").arg(screen.width()).arg(screen.height()));
        QVERIFY(OnScreen(screen).save(file));
        qInfo("screenshot %s", qPrintable(file));
    }
}

// The explanation and message windows come up above the full-screen board;
// the compact window keeps its frame in the top right corner; the results
// window is frameless and centred.
void DesktopTest::otherWindowsKeepTheirFramesAndPlaces()
{
    Started s;
    QVERIFY(Start(s));
    Client& c = *s.t;
    MainWindow& main = c.window<MainWindow>();
    const QRect screen = ScreenRect();
    QTRY_COMPARE_WITH_TIMEOUT(main.geometry(), screen, kSettleMs);

    ExplanationWindow& explanation = c.window<ExplanationWindow>();
    Control<QTextEdit>(explanation, "ExplanationText")->setPlainText(QStringLiteral("急がば回れ"));
    explanation.show();
    BringToFront(&explanation);
    QVERIFY(QTest::qWaitForWindowExposed(&explanation, kSettleMs));
    QTRY_VERIFY_WITH_TIMEOUT(ShownWhole(&explanation), kSettleMs);
    // A frame of its own, centred on the screen.
    const QRect explanationFrame = FrameOnScreen(explanation);
    QVERIFY(explanationFrame.height() > explanation.height());
    QVERIFY(qAbs(explanationFrame.center().x() - screen.center().x()) <= 2);
    CloseCardExplanation(c);

    MessageWindow& message = c.window<MessageWindow>();
    message.SetMessage(QStringLiteral("Time over です。"));
    message.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&message, kSettleMs));
    QTRY_VERIFY_WITH_TIMEOUT(ShownWhole(&message), kSettleMs);
    QCOMPARE(FrameOnScreen(message), message.geometry());
    message.HideWindow();

    // A refusal's message box, as the program shows it (modal): above the
    // board, where the player can press its OK. Looked at from inside its
    // modal loop, then answered.
    bool boxShown = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxShown = ShownWhole(box);
        if (boxShown || look.property("turns").toInt() > kSettleMs / 50)
            box->accept();
        look.setProperty("turns", look.property("turns").toInt() + 1);
    });
    look.start(50);
    SystemDialogs().ShowMessage(QStringLiteral("このセッションには参加できません。"));
    look.stop();
    QVERIFY2(boxShown, "the message box is not shown whole above the board");

    ShowPictureScreen(c);
    CompactWindow& compact = c.window<CompactWindow>();
    QVERIFY(QTest::qWaitForWindowExposed(&compact, kSettleMs));
    QTRY_COMPARE_WITH_TIMEOUT(FrameOnScreen(compact).topRight(), screen.topRight(), kSettleMs);
    QVERIFY(FrameOnScreen(compact).height() > compact.height());
    QTRY_VERIFY_WITH_TIMEOUT(ShownWhole(&compact), kSettleMs);
    ReturnFromPictureScreen(c);
    QTRY_COMPARE_WITH_TIMEOUT(main.geometry(), screen, kSettleMs);
    QTRY_COMPARE_WITH_TIMEOUT(FrameOnScreen(main), screen, kSettleMs);
    QTRY_VERIFY_WITH_TIMEOUT(ShownWhole(Control<QPushButton>(main, "QuitButton")), kSettleMs);

    main.hide();
    ResultsWindow& results = c.window<ResultsWindow>();
    results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&results, kSettleMs));
    QTRY_VERIFY_WITH_TIMEOUT(ShownWhole(&results), kSettleMs);
    QCOMPARE(FrameOnScreen(results), results.geometry());
    QVERIFY(qAbs(results.geometry().center().x() - screen.center().x()) <= 2);
    QVERIFY(qAbs(results.geometry().center().y() - screen.center().y()) <= 2);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    DesktopTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_desktop.moc"
