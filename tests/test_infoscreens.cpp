// The card explanation window, the compact picture window and "終了".
#include "core/Client.h"
#include "screens/CompactWindow.h"
#include "screens/ExplanationWindow.h"
#include "screens/InfoScreens.h"
#include "screens/MainWindow.h"
#include "screens/Widgets.h"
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

QRect ScreenArea()
{
    return QGuiApplication::primaryScreen()->geometry();
}

} // namespace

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
    server.SetText(target.toStdString(), body.toStdString());
    auto t = MakeTestClient({ .server = &server });
    t->mainWindow().show();

    ShowCardExplanation(*t, card);

    QCOMPARE(server.Targets(), std::vector<std::string> { target.toStdString() });
    QVERIFY(t->HasExplanationWindow());
    ExplanationWindow& form9 = t->explanationWindow();
    QVERIFY(form9.isVisible());
    QCOMPARE(form9.ExplanationText->toPlainText(), text);
    QVERIFY(t->mainWindow().isVisible());
    QVERIFY(t.dialogs->messages.isEmpty());
}

void InfoScreensTest::explanationIsReplaced()
{
    ScriptedServer server;
    server.SetText("//3.txt", "82CD82A2");
    server.SetText("//4.txt", "gg41gg42");
    auto t = MakeTestClient({ .server = &server });

    ShowCardExplanation(*t, 3);
    ExplanationWindow* first = &t->explanationWindow();
    ShowCardExplanation(*t, 4);

    QCOMPARE(&t->explanationWindow(), first);
    QCOMPARE(first->ExplanationText->toPlainText(), QStringLiteral("AB"));
    QVERIFY(first->isVisible());

    // "戻る" hides it and never loads a main screen that is not there.
    QTest::mouseClick(first->BackButton, Qt::LeftButton);
    QVERIFY(first->isHidden());
    QVERIFY(!t->HasMainWindow());
}

// All attempts empty: the window still opens, with nothing in it.
void InfoScreensTest::emptyExplanationAfterHundredAttempts()
{
    ScriptedServer server;
    server.SetText("//7.txt", "");
    auto t = MakeTestClient({ .server = &server });

    ShowCardExplanation(*t, 7);

    QCOMPARE(server.CountOf("//7.txt"), 100);
    QCOMPARE(server.Requests().size(), size_t(100));
    QVERIFY(t->explanationWindow().isVisible());
    QCOMPARE(t->explanationWindow().ExplanationText->toPlainText(), QString());
    QVERIFY(t.dialogs->messages.isEmpty());
}

void InfoScreensTest::explanationBack()
{
    ScriptedServer server;
    server.SetText("//5.txt", "82CD");
    auto t = MakeTestClient({ .server = &server });
    t->mainWindow().show();
    ShowCardExplanation(*t, 5);

    QTest::mouseClick(t->explanationWindow().BackButton, Qt::LeftButton);

    QVERIFY(t->explanationWindow().isHidden());
    QVERIFY(t->mainWindow().isVisible());

    // Shown again, the same window comes back with the new text.
    server.SetText("//5.txt", "82A2");
    ShowCardExplanation(*t, 5);
    QVERIFY(t->explanationWindow().isVisible());
    QCOMPARE(t->explanationWindow().ExplanationText->toPlainText(), QStringLiteral("い"));
}

void InfoScreensTest::explanationWindowLayout()
{
    auto t = MakeTestClient();
    ExplanationWindow& form9 = t->explanationWindow();

    QCOMPARE(form9.windowTitle(), QStringLiteral("Form9"));
    QVERIFY(form9.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(form9.size(), QSize(749, 461));
    QCOMPARE(form9.minimumSize(), form9.maximumSize());
    QCOMPARE(form9.geometry().center(), ScreenArea().center());
    QCOMPARE(form9.palette().color(QPalette::Window), kLightYellow);

    QCOMPARE(form9.HeadingLabel->text(), QStringLiteral("ことわざの説明"));
    QCOMPARE(form9.HeadingLabel->font().pointSizeF(), 12.0);
    QCOMPARE(form9.BackButton->text(), QStringLiteral("戻る"));
    QVERIFY(form9.HeadingLabel->geometry().center().x() < form9.width() / 2);
    QVERIFY(form9.BackButton->geometry().center().x() > form9.width() / 2);
    QVERIFY(form9.BackButton->geometry().bottom() < form9.ExplanationText->geometry().top());

    QCOMPARE(form9.ExplanationText->geometry(), QRect(56, 78, 631, 335));
    QCOMPARE(form9.ExplanationText->font().family(), QString::fromUtf8(kTextbook));
    QCOMPARE(form9.ExplanationText->font().pointSizeF(), 20.25);
    QVERIFY(form9.ExplanationText->font().bold());
    QVERIFY(form9.ExplanationText->isReadOnly());
    QCOMPARE(form9.ExplanationText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(form9.ExplanationText->palette().color(QPalette::Base), kLightYellow);
    QCOMPARE(form9.findChild<QTextEdit*>(QStringLiteral("ExplanationText")), form9.ExplanationText);
}

// CompactIcon swaps the main screen for the compact window in the top right
// corner; only its "戻る" brings the main screen back.
void InfoScreensTest::pictureScreen()
{
    auto t = MakeTestClient();
    MainWindow& form7 = t->mainWindow();
    form7.SetLoaded();
    form7.show();

    ShowPictureScreen(*t);

    CompactWindow& form4 = t->compactWindow();
    QVERIFY(form4.isVisible());
    QVERIFY(form7.isHidden());
    QCOMPARE(form4.frameGeometry().right(), ScreenArea().right());
    QCOMPARE(form4.frameGeometry().top(), ScreenArea().top());

    QTest::mouseClick(form4.BackButton, Qt::LeftButton);

    QVERIFY(form4.isHidden());
    QVERIFY(form7.isVisible());
    QCOMPARE(form7.size(), ScreenArea().size());

    // A second round uses the same window at the same place.
    ShowPictureScreen(*t);
    QCOMPARE(&t->compactWindow(), &form4);
    QVERIFY(form4.isVisible());
    QVERIFY(form7.isHidden());
    QCOMPARE(form4.frameGeometry().right(), ScreenArea().right());
}

void InfoScreensTest::pictureScreenRefusesClose()
{
    auto t = MakeTestClient();
    t->mainWindow().show();
    ShowPictureScreen(*t);
    CompactWindow& form4 = t->compactWindow();

    QVERIFY(!form4.close());
    QCloseEvent event;
    QApplication::sendEvent(&form4, &event);
    QVERIFY(!event.isAccepted());

    QVERIFY(form4.isVisible());
    QVERIFY(t->mainWindow().isHidden());
    QCOMPARE(t.dialogs->endCount, 0);
}

void InfoScreensTest::pictureScreenLayout()
{
    auto t = MakeTestClient();
    CompactWindow& form4 = t->compactWindow();

    QCOMPARE(form4.windowTitle(), QStringLiteral("dividodo"));
    QCOMPARE(form4.size(), QSize(272, 36));
    QCOMPARE(form4.minimumSize(), form4.maximumSize());
    QVERIFY(form4.LogoPicture->HasPicture());
    QCOMPARE(form4.LogoPicture->size(), QSize(200, 30));
    QCOMPARE(form4.LogoPicture->x(), 0);
    QCOMPARE(form4.BackButton->text(), QStringLiteral("戻る"));
    QCOMPARE(form4.BackButton->font().family(), QString::fromUtf8(kMincho));
    QCOMPARE(form4.BackButton->font().pointSizeF(), 12.0);
    QVERIFY(form4.BackButton->font().bold());
    QVERIFY(form4.BackButton->x() >= form4.LogoPicture->geometry().right());
    QVERIFY(form4.BackButton->geometry().right() < form4.width());
}

// "終了" ends the client at once: no message, nothing sent to the server.
void InfoScreensTest::endClient()
{
    ScriptedServer server;
    auto t = MakeTestClient({ .server = &server });
    t->match.MatchPhase = Phase::Match;

    EndClient(*t);

    QCOMPARE(t.dialogs->endCount, 1);
    QCOMPARE(t.dialogs->lastExitStatus, kExitNormal);
    QVERIFY(t.dialogs->messages.isEmpty());
    QVERIFY(server.Targets().empty());
}

QTEST_MAIN(InfoScreensTest)
#include "test_infoscreens.moc"
