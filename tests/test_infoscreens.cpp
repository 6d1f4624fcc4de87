// The card explanation window, the compact picture window and "終了".
#include "core/Client.h"
#include "screens/CompactWindow.h"
#include "screens/ExplanationWindow.h"
#include "screens/InfoScreens.h"
#include "screens/MainWindow.h"
#include "screens/Widgets.h"
#include "support/Controls.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QtTest>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

// Uses the primary screen's full geometry rather than its available area, so the centring and
// corner checks below measure against the whole screen.
QRect ScreenArea()
{
    return QGuiApplication::primaryScreen()->geometry();
}

} // namespace

// Qt Test runs each private slot as a separate case, and QTEST_MAIN at the end supplies the entry
// point.
class InfoScreensTest : public QObject {
    Q_OBJECT

private slots:
    void explanation_data();
    void explanation();
    void explanationIsReplaced();
    void emptyExplanationAfterHundredAttempts();
    void explanationBack();
    void explanationWindowLayout();
    void pictureScreen();
    void pictureScreenRefusesClose();
    void pictureScreenLayout();
    void endClient();
};

// Each row gives the card number, the exact target the client must request, the raw body the
// server answers with, and the plain text expected in the window once the body is decoded;
// explanation() runs once per row.
void InfoScreensTest::explanation_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("text");

    QTest::newRow("card 12") << 12 << "//12.txt"
                             << "82CD82A2" << QStringLiteral("はい");
    QTest::newRow("card 1") << 1 << "//1.txt"
                            << "gg41" << QStringLiteral("A");
    // This row checks that a longer body decodes into two lines, with the line break kept inside
    // the text box.
    QTest::newRow("card 44, two lines") << 44 << "//44.txt"
                                        << "82CDhhhDhhhA82A2gg2E" << QStringLiteral("は\nい.");
}

// The explanation comes from "/" + card + ".txt" below the server root (two
// slashes in a row), decoded, into ExplanationWindow above the main screen.
void InfoScreensTest::explanation()
{
    QFETCH(int, card);
    QFETCH(QString, target);
    QFETCH(QString, body);
    QFETCH(QString, text);

    ScriptedServer server;
    // The scripted server answers only this target with this body, so a request built any other
    // way would not get the text.
    server.SetText(target.toStdString(), body.toStdString());
    auto t = MakeTestClient({ .server = &server });
    // The main window is shown first so the test can check that the explanation opens above it
    // rather than replacing it.
    t->window<MainWindow>().show();

    ShowCardExplanation(*t, card);

    // The request list must equal just this one target, which pins both the doubled-slash path and
    // the fact that a non-empty reply is not asked for again.
    QCOMPARE(server.Targets(), std::vector<std::string> { target.toStdString() });
    QVERIFY(t->HasWindow<ExplanationWindow>());
    ExplanationWindow& explanationWindow = t->window<ExplanationWindow>();
    QVERIFY(explanationWindow.isVisible());
    QCOMPARE(Control<QTextEdit>(explanationWindow, "ExplanationText")->toPlainText(), text);
    QVERIFY(t->window<MainWindow>().isVisible());
    // A successful load raises no message dialog.
    QVERIFY(t.dialogs->messages.isEmpty());
}

void InfoScreensTest::explanationIsReplaced()
{
    ScriptedServer server;
    server.SetText("//3.txt", "82CD82A2");
    server.SetText("//4.txt", "gg41gg42");
    auto t = MakeTestClient({ .server = &server });

    ShowCardExplanation(*t, 3);
    // The address is kept so the next show can be compared against this same object.
    ExplanationWindow* first = &t->window<ExplanationWindow>();
    ShowCardExplanation(*t, 4);

    // A second card reuses the existing window, and its text is replaced rather than appended, so
    // only the second card's text remains.
    QCOMPARE(&t->window<ExplanationWindow>(), first);
    QCOMPARE(Control<QTextEdit>(*first, "ExplanationText")->toPlainText(), QStringLiteral("AB"));
    QVERIFY(first->isVisible());

    // "戻る" hides it and never loads a main screen that is not there.
    QTest::mouseClick(Control<QPushButton>(*first, "BackButton"), Qt::LeftButton);
    QVERIFY(first->isHidden());
    // No main window was created in this test, and pressing back must not create one.
    QVERIFY(!t->HasWindow<MainWindow>());
}

// All attempts empty: the window still opens, with nothing in it.
void InfoScreensTest::emptyExplanationAfterHundredAttempts()
{
    ScriptedServer server;
    // An empty scripted body makes every attempt come back empty.
    server.SetText("//7.txt", "");
    auto t = MakeTestClient({ .server = &server });

    ShowCardExplanation(*t, 7);

    // Both counts are exactly 100, so the client stops after the hundredth empty reply and asks
    // for no other target.
    QCOMPARE(server.CountOf("//7.txt"), 100);
    QCOMPARE(server.Requests().size(), size_t(100));
    QVERIFY(t->window<ExplanationWindow>().isVisible());
    // Running out of attempts still shows the window, with empty text and no message dialog.
    QCOMPARE(Control<QTextEdit>(t->window<ExplanationWindow>(), "ExplanationText")->toPlainText(), QString());
    QVERIFY(t.dialogs->messages.isEmpty());
}

void InfoScreensTest::explanationBack()
{
    ScriptedServer server;
    server.SetText("//5.txt", "82CD");
    auto t = MakeTestClient({ .server = &server });
    // The main window is visible beforehand so the test can check that back leaves it visible.
    t->window<MainWindow>().show();
    ShowCardExplanation(*t, 5);

    QTest::mouseClick(Control<QPushButton>(t->window<ExplanationWindow>(), "BackButton"), Qt::LeftButton);

    QVERIFY(t->window<ExplanationWindow>().isHidden());
    QVERIFY(t->window<MainWindow>().isVisible());

    // Shown again, the same window comes back with the new text.
    server.SetText("//5.txt", "82A2");
    ShowCardExplanation(*t, 5);
    QVERIFY(t->window<ExplanationWindow>().isVisible());
    QCOMPARE(Control<QTextEdit>(t->window<ExplanationWindow>(), "ExplanationText")->toPlainText(),
        QStringLiteral("い"));
}

void InfoScreensTest::explanationWindowLayout()
{
    auto t = MakeTestClient();
    ExplanationWindow& explanationWindow = t->window<ExplanationWindow>();

    QCOMPARE(explanationWindow.windowTitle(), QStringLiteral("Form9"));
    QVERIFY(explanationWindow.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Equal minimum and maximum sizes mean the window is fixed at 749 by 461 and cannot be
    // resized.
    QCOMPARE(explanationWindow.size(), QSize(749, 461));
    QCOMPARE(explanationWindow.minimumSize(), explanationWindow.maximumSize());
    QCOMPARE(explanationWindow.geometry().center(), ScreenArea().center());
    QCOMPARE(explanationWindow.palette().color(QPalette::Window), kLightYellow);

    QCOMPARE(Control<QLabel>(explanationWindow, "HeadingLabel")->text(), QStringLiteral("ことわざの説明"));
    QCOMPARE(Control<QLabel>(explanationWindow, "HeadingLabel")->font().pointSizeF(), 12.0);
    QCOMPARE(Control<QPushButton>(explanationWindow, "BackButton")->text(), QStringLiteral("戻る"));
    // The heading sits in the left half and the back button in the right half, with the button
    // above the text box.
    QVERIFY(Control<QLabel>(explanationWindow, "HeadingLabel")->geometry().center().x()
        < explanationWindow.width() / 2);
    QVERIFY(Control<QPushButton>(explanationWindow, "BackButton")->geometry().center().x()
        > explanationWindow.width() / 2);
    QVERIFY(Control<QPushButton>(explanationWindow, "BackButton")->geometry().bottom()
        < Control<QTextEdit>(explanationWindow, "ExplanationText")->geometry().top());

    // The text box's position and size are checked exactly, in window coordinates.
    QCOMPARE(Control<QTextEdit>(explanationWindow, "ExplanationText")->geometry(), QRect(56, 78, 631, 335));
    QCOMPARE(Control<QTextEdit>(explanationWindow, "ExplanationText")->font().family(),
        QString::fromUtf8(kTextbook));
    QCOMPARE(Control<QTextEdit>(explanationWindow, "ExplanationText")->font().pointSizeF(), 20.25);
    QVERIFY(Control<QTextEdit>(explanationWindow, "ExplanationText")->font().bold());
    QVERIFY(Control<QTextEdit>(explanationWindow, "ExplanationText")->isReadOnly());
    QCOMPARE(Control<QTextEdit>(explanationWindow, "ExplanationText")->verticalScrollBarPolicy(),
        Qt::ScrollBarAlwaysOn);
    QCOMPARE(Control<QTextEdit>(explanationWindow, "ExplanationText")->palette().color(QPalette::Base),
        kLightYellow);
    // The text box must also be reachable by a plain findChild lookup on its object name, and that
    // lookup must return the same widget as the helper.
    QCOMPARE(explanationWindow.findChild<QTextEdit*>(QStringLiteral("ExplanationText")),
        Control<QTextEdit>(explanationWindow, "ExplanationText"));
}

// CompactIcon swaps the main screen for the compact window in the top right
// corner; only its "戻る" brings the main screen back.
void InfoScreensTest::pictureScreen()
{
    auto t = MakeTestClient();
    MainWindow& mainWindow = t->window<MainWindow>();
    // The main window is marked loaded and shown so the swap has a visible screen to hide.
    mainWindow.SetLoaded();
    mainWindow.show();

    ShowPictureScreen(*t);

    CompactWindow& compactWindow = t->window<CompactWindow>();
    QVERIFY(compactWindow.isVisible());
    QVERIFY(mainWindow.isHidden());
    // frameGeometry includes the window frame, so the window's outer edge sits exactly in the top
    // right corner of the screen.
    QCOMPARE(compactWindow.frameGeometry().right(), ScreenArea().right());
    QCOMPARE(compactWindow.frameGeometry().top(), ScreenArea().top());

    QTest::mouseClick(Control<QPushButton>(compactWindow, "BackButton"), Qt::LeftButton);

    QVERIFY(compactWindow.isHidden());
    QVERIFY(mainWindow.isVisible());
    // When the main screen comes back, it fills the whole screen.
    QCOMPARE(mainWindow.size(), ScreenArea().size());

    // A second round uses the same window at the same place.
    ShowPictureScreen(*t);
    // A second show reuses the same compact window instance.
    QCOMPARE(&t->window<CompactWindow>(), &compactWindow);
    QVERIFY(compactWindow.isVisible());
    QVERIFY(mainWindow.isHidden());
    QCOMPARE(compactWindow.frameGeometry().right(), ScreenArea().right());
}

void InfoScreensTest::pictureScreenRefusesClose()
{
    auto t = MakeTestClient();
    t->window<MainWindow>().show();
    ShowPictureScreen(*t);
    CompactWindow& compactWindow = t->window<CompactWindow>();

    // close() returns false when the close event is ignored.
    QVERIFY(!compactWindow.close());
    // A new QCloseEvent starts out accepted, so finding it unaccepted after sendEvent shows that
    // the window's own handler refused it.
    QCloseEvent event;
    QApplication::sendEvent(&compactWindow, &event);
    QVERIFY(!event.isAccepted());

    QVERIFY(compactWindow.isVisible());
    QVERIFY(t->window<MainWindow>().isHidden());
    // A refused close neither brings back the main screen nor ends the client.
    QCOMPARE(t.dialogs->endCount, 0);
}

void InfoScreensTest::pictureScreenLayout()
{
    auto t = MakeTestClient();
    CompactWindow& compactWindow = t->window<CompactWindow>();

    QCOMPARE(compactWindow.windowTitle(), QStringLiteral("dividodo"));
    QCOMPARE(compactWindow.size(), QSize(272, 36));
    // Equal minimum and maximum sizes keep the window fixed at 272 by 36.
    QCOMPARE(compactWindow.minimumSize(), compactWindow.maximumSize());
    QVERIFY(Control<PictureBox>(compactWindow, "LogoPicture")->HasPicture());
    QCOMPARE(Control<PictureBox>(compactWindow, "LogoPicture")->size(), QSize(200, 30));
    QCOMPARE(Control<PictureBox>(compactWindow, "LogoPicture")->x(), 0);
    QCOMPARE(Control<QPushButton>(compactWindow, "BackButton")->text(), QStringLiteral("戻る"));
    QCOMPARE(Control<QPushButton>(compactWindow, "BackButton")->font().family(), QString::fromUtf8(kMincho));
    QCOMPARE(Control<QPushButton>(compactWindow, "BackButton")->font().pointSizeF(), 12.0);
    QVERIFY(Control<QPushButton>(compactWindow, "BackButton")->font().bold());
    // The back button starts at or after the logo's right edge and ends inside the window, so the
    // two never overlap.
    QVERIFY(Control<QPushButton>(compactWindow, "BackButton")->x()
        >= Control<PictureBox>(compactWindow, "LogoPicture")->geometry().right());
    QVERIFY(Control<QPushButton>(compactWindow, "BackButton")->geometry().right() < compactWindow.width());
}

// "終了" ends the client at once: no message, nothing sent to the server.
void InfoScreensTest::endClient()
{
    ScriptedServer server;
    auto t = MakeTestClient({ .server = &server });
    // Setting the match phase shows that ending works the same way in the middle of a match.
    t->match.MatchPhase = Phase::Match;

    EndClient(*t);

    // Exactly one end request is made, with the normal exit status, and no server target is
    // requested.
    QCOMPARE(t.dialogs->endCount, 1);
    QCOMPARE(t.dialogs->lastExitStatus, kExitNormal);
    QVERIFY(t.dialogs->messages.isEmpty());
    QVERIFY(server.Targets().empty());
}

QTEST_MAIN(InfoScreensTest)
#include "test_infoscreens.moc"
