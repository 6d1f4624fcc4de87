// The message window: its layout, showing it without blocking, and "Ok",
// which asks the server's rest flag whether the window may go.
#include "core/Client.h"
#include "screens/MessageWindow.h"
#include "screens/Widgets.h"
#include "support/Controls.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

// Gives the top-left point that centres a window of the given size on the primary screen. Integer
// division rounds down: on a 1920×1080 screen at (0,0), a 504×171 window goes to ((1920−504)/2,
// (1080−171)/2) = (708, 454).
QPoint CentredOnScreen(const QSize& size)
{
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    return { area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2 };
}

// Finds the text label by the object name "MessageLabel"; layout() checks that a child with this
// name exists.
QLabel* Message(const MessageWindow& window)
{
    return Control<QLabel>(window, "MessageLabel");
}

QPushButton* Ok(const MessageWindow& window)
{
    return Control<QPushButton>(window, "OkButton");
}

void ClickOk(MessageWindow& window)
{
    QTest::mouseClick(Ok(window), Qt::LeftButton);
}

} // namespace

// Each slot builds its own test client, so no window state carries over from one test to the next.
class MessageWindowTest : public QObject {
    Q_OBJECT

private slots:
    void layout();
    void okAsksRestFlag_data();
    void okAsksRestFlag();
    void okHidesOnceServerLeavesRest();
    void showingWhileVisibleOnlyReplacesText();
    void okVisibilityIsKept();
};

// Pins the window's fixed look: frameless, always on top, light yellow fill, and the label and
// button at set pixel rectangles and fonts.
void MessageWindowTest::layout()
{
    auto t = MakeTestClient();
    MessageWindow& window = t->window<MessageWindow>();

    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(window.objectName(), QStringLiteral("MessageWindow"));
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("MessageLabel")) != nullptr);
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("OkButton")) != nullptr);
    QVERIFY(window.autoFillBackground());
    QCOMPARE(window.palette().color(QPalette::Window), kLightYellow);

    QCOMPARE(Message(window)->geometry(), QRect(8, 8, 486, 29));
    QCOMPARE(Message(window)->text(), QString());
    QCOMPARE(Message(window)->font().family(), QString::fromUtf8(kGothic));
    QCOMPARE(Message(window)->font().pointSizeF(), 15.75);
    QCOMPARE(Ok(window)->geometry(), QRect(328, 56, 65, 25));
    QCOMPARE(Ok(window)->text(), QStringLiteral("Ok"));

    window.ShowWindow();
    QVERIFY(window.isVisible());
    // ShowWindow must return without blocking, so the window is not modal.
    QVERIFY(!window.isModal());
    QCOMPARE(window.size(), QSize(504, 171));
    QCOMPARE(window.pos(), CentredOnScreen(QSize(504, 171)));

    window.HideWindow();
    QVERIFY(window.isHidden());
}

// The rest flag keeps the window only when its leading number is exactly 1. Surrounding blanks, a
// CR LF or a ".0" still count as 1, but "10" and "1.5" do not. When the server cannot be reached,
// the decision falls back to previousFlag.
void MessageWindowTest::okAsksRestFlag_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("previousFlag");
    QTest::addColumn<bool>("staysVisible");

    QTest::newRow("at rest: 1") << true << "1"
                                << "" << true;
    QTest::newRow("at rest: 1 CR LF") << true << "1\r\n"
                                      << "" << true;
    QTest::newRow("at rest: blank then 1.0") << true << " 1.0"
                                             << "" << true;
    QTest::newRow("in service: 0") << true << "0"
                                   << "1" << false;
    QTest::newRow("10 is not 1") << true << "10"
                                 << "" << false;
    QTest::newRow("1.5 is not 1") << true << "1.5"
                                  << "" << false;
    QTest::newRow("no number") << true << "x1"
                               << "1" << false;
    QTest::newRow("empty answer") << true << ""
                                  << "1" << false;
    QTest::newRow("unreachable since start") << false << ""
                                             << "" << false;
    QTest::newRow("unreachable, last answer 0") << false << ""
                                                << "0" << false;
    QTest::newRow("unreachable, last answer 1") << false << ""
                                                << "1" << true;
}

// "Ok" fetches the rest flag once and hides the window unless its leading
// number is 1; a failed fetch decides by the flag's previous value.
void MessageWindowTest::okAsksRestFlag()
{
    QFETCH(bool, serverUp);
    QFETCH(QString, answer);
    QFETCH(QString, previousFlag);
    QFETCH(bool, staysVisible);

    ScriptedServer server;
    server.SetText("//rest.txt", answer.toStdString());
    auto t = MakeTestClient({ .server = &server });
    // Seeds the flag before the click. A failed fetch must leave this value untouched, and it
    // decides whether the window stays.
    t->server.RestFlag = previousFlag;
    // The server is stopped after the answer is set and before the window is used. That way the
    // click's fetch fails instead of getting an answer.
    if (!serverUp)
        server.Stop();
    MessageWindow& window = t->window<MessageWindow>();
    window.SetMessage(QStringLiteral("ニックネーム登録が済みました。"));
    window.SetOkVisible(true);
    window.ShowWindow();

    ClickOk(window);

    QCOMPARE(window.isVisible(), staysVisible);
    // A successful fetch stores the answer text exactly as sent, CR LF included, not the parsed
    // number.
    QCOMPARE(t->server.RestFlag, serverUp ? answer : previousFlag);
    // One click makes exactly one request, with no retry.
    if (serverUp)
        QCOMPARE(server.Targets(), std::vector<std::string> { "//rest.txt" });
    QCOMPARE(Message(window)->text(), QStringLiteral("ニックネーム登録が済みました。"));
    // A rest answer never opens a dialog or ends the client, whichever way the window goes.
    QVERIFY(t.dialogs->messages.isEmpty());
    QCOMPARE(t.dialogs->endCount, 0);
}

void MessageWindowTest::okHidesOnceServerLeavesRest()
{
    ScriptedServer server;
    // Successive fetches get "1", "1", then "0", so only the third click finds the server out of
    // rest.
    server.SetSequence("//rest.txt", { "1", "1", "0" });
    auto t = MakeTestClient({ .server = &server });
    MessageWindow& window = t->window<MessageWindow>();
    window.SetMessage(QStringLiteral("少し待ってからやり直して下さい"));
    window.ShowWindow();

    ClickOk(window);
    QVERIFY(window.isVisible());
    ClickOk(window);
    QVERIFY(window.isVisible());
    ClickOk(window);
    QVERIFY(window.isHidden());
    // Three clicks make three fetches, one each, with nothing cached between them.
    QCOMPARE(server.CountOf("//rest.txt"), 3);
}

void MessageWindowTest::showingWhileVisibleOnlyReplacesText()
{
    auto t = MakeTestClient();
    MessageWindow& window = t->window<MessageWindow>();
    window.SetMessage(QStringLiteral("　お待ちください"));
    window.SetOkVisible(false);
    window.ShowWindow();
    // Wherever it is now, it stays there.
    window.move(10, 20);
    // The geometry is recorded after the manual move, so a second ShowWindow that recentred the
    // window would fail the comparison.
    const QRect before = window.geometry();

    window.SetMessage(QStringLiteral("時間オーバーです。もう一度やり直して下さい"));
    window.ShowWindow();

    QVERIFY(window.isVisible());
    QCOMPARE(Message(window)->text(), QStringLiteral("時間オーバーです。もう一度やり直して下さい"));
    QCOMPARE(window.geometry(), before);
    QVERIFY(Ok(window)->isHidden());
    // Re-showing reuses the one label instead of adding another.
    QCOMPARE(window.findChildren<QLabel*>().size(), 1);
}

// The message and the button stay as the last user left them across hiding
// and showing; a hidden window comes back centred.
void MessageWindowTest::okVisibilityIsKept()
{
    auto t = MakeTestClient();
    MessageWindow& window = t->window<MessageWindow>();
    window.SetMessage(QStringLiteral("Time over です。"));
    window.SetOkVisible(false);
    window.ShowWindow();
    window.HideWindow();
    // The window is moved while hidden, so the next ShowWindow has to place it again.
    window.move(0, 0);

    window.ShowWindow();
    QVERIFY(window.isVisible());
    QVERIFY(Ok(window)->isHidden());
    QCOMPARE(Message(window)->text(), QStringLiteral("Time over です。"));
    // Centring is checked against the frame size here, while layout() uses the fixed 504×171.
    QCOMPARE(window.pos(), CentredOnScreen(window.frameGeometry().size()));

    // Showing the button takes effect at once on a window that is already visible.
    window.SetOkVisible(true);
    QVERIFY(Ok(window)->isVisible());
}

// QTEST_MAIN creates the QApplication that the widgets and primaryScreen() need.
QTEST_MAIN(MessageWindowTest)
#include "test_messagewindow.moc"
