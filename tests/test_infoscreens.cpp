// The card explanation window, the compact picture window and "終了".
#include "core/Client.h"
#include "screens/Form4.h"
#include "screens/Form7.h"
#include "screens/Form9.h"
#include "screens/InfoScreens.h"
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
// slashes in a row), decoded, into Form9 above the main screen.
void InfoScreensTest::explanation()
{
    QFETCH(int, card);
    QFETCH(QString, target);
    QFETCH(QString, body);
    QFETCH(QString, text);

    ScriptedServer server;
    server.SetText(target.toStdString(), body.toStdString());
    auto t = MakeTestClient({ .server = &server });
    t->form7().show();

    ShowCardExplanation(*t, card);

    QCOMPARE(server.Targets(), std::vector<std::string> { target.toStdString() });
    QVERIFY(t->HasForm9());
    Form9& form9 = t->form9();
    QVERIFY(form9.isVisible());
    QCOMPARE(form9.Text1->toPlainText(), text);
    QVERIFY(t->form7().isVisible());
    QVERIFY(t.dialogs->messages.isEmpty());
}

void InfoScreensTest::explanationIsReplaced()
{
    ScriptedServer server;
    server.SetText("//3.txt", "82CD82A2");
    server.SetText("//4.txt", "gg41gg42");
    auto t = MakeTestClient({ .server = &server });

    ShowCardExplanation(*t, 3);
    Form9* first = &t->form9();
    ShowCardExplanation(*t, 4);

    QCOMPARE(&t->form9(), first);
    QCOMPARE(first->Text1->toPlainText(), QStringLiteral("AB"));
    QVERIFY(first->isVisible());

    // "戻る" hides it and never loads a main screen that is not there.
    QTest::mouseClick(first->Command1, Qt::LeftButton);
    QVERIFY(first->isHidden());
    QVERIFY(!t->HasForm7());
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
    QVERIFY(t->form9().isVisible());
    QCOMPARE(t->form9().Text1->toPlainText(), QString());
    QCOMPARE(t->answers.LastResponse, QString());
    QVERIFY(t.dialogs->messages.isEmpty());
}

void InfoScreensTest::explanationBack()
{
    ScriptedServer server;
    server.SetText("//5.txt", "82CD");
    auto t = MakeTestClient({ .server = &server });
    t->form7().show();
    ShowCardExplanation(*t, 5);

    QTest::mouseClick(t->form9().Command1, Qt::LeftButton);

    QVERIFY(t->form9().isHidden());
    QVERIFY(t->form7().isVisible());

    // Shown again, the same window comes back with the new text.
    server.SetText("//5.txt", "82A2");
    ShowCardExplanation(*t, 5);
    QVERIFY(t->form9().isVisible());
    QCOMPARE(t->form9().Text1->toPlainText(), QStringLiteral("い"));
}

void InfoScreensTest::explanationWindowLayout()
{
    auto t = MakeTestClient();
    Form9& form9 = t->form9();

    QCOMPARE(form9.windowTitle(), QStringLiteral("Form9"));
    QVERIFY(form9.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(form9.size(), QSize(749, 461));
    QCOMPARE(form9.minimumSize(), form9.maximumSize());
    QCOMPARE(form9.geometry().center(), ScreenArea().center());
    QCOMPARE(form9.palette().color(QPalette::Window), kLightYellow);

    QCOMPARE(form9.Label2->text(), QStringLiteral("ことわざの説明"));
    QCOMPARE(form9.Label2->font().pointSizeF(), 12.0);
    QCOMPARE(form9.Command1->text(), QStringLiteral("戻る"));
    QVERIFY(form9.Label2->geometry().center().x() < form9.width() / 2);
    QVERIFY(form9.Command1->geometry().center().x() > form9.width() / 2);
    QVERIFY(form9.Command1->geometry().bottom() < form9.Text1->geometry().top());

    QCOMPARE(form9.Text1->geometry(), QRect(56, 78, 631, 335));
    QCOMPARE(form9.Text1->font().family(), QString::fromUtf8(kTextbook));
    QCOMPARE(form9.Text1->font().pointSizeF(), 20.25);
    QVERIFY(form9.Text1->font().bold());
    QVERIFY(form9.Text1->isReadOnly());
    QCOMPARE(form9.Text1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(form9.Text1->palette().color(QPalette::Base), kLightYellow);
    QCOMPARE(form9.findChild<QTextEdit*>(QStringLiteral("Text1")), form9.Text1);
}

// Image6 swaps the main screen for the compact window in the top right
// corner; only its "戻る" brings the main screen back.
void InfoScreensTest::pictureScreen()
{
    auto t = MakeTestClient();
    Form7& form7 = t->form7();
    form7.SetLoaded();
    form7.show();

    ShowPictureScreen(*t);

    Form4& form4 = t->form4();
    QVERIFY(form4.isVisible());
    QVERIFY(form7.isHidden());
    QCOMPARE(form4.frameGeometry().right(), ScreenArea().right());
    QCOMPARE(form4.frameGeometry().top(), ScreenArea().top());

    QTest::mouseClick(form4.Command1, Qt::LeftButton);

    QVERIFY(form4.isHidden());
    QVERIFY(form7.isVisible());
    QCOMPARE(form7.size(), ScreenArea().size());

    // A second round uses the same window at the same place.
    ShowPictureScreen(*t);
    QCOMPARE(&t->form4(), &form4);
    QVERIFY(form4.isVisible());
    QVERIFY(form7.isHidden());
    QCOMPARE(form4.frameGeometry().right(), ScreenArea().right());
}

void InfoScreensTest::pictureScreenRefusesClose()
{
    auto t = MakeTestClient();
    t->form7().show();
    ShowPictureScreen(*t);
    Form4& form4 = t->form4();

    QVERIFY(!form4.close());
    QCloseEvent event;
    QApplication::sendEvent(&form4, &event);
    QVERIFY(!event.isAccepted());

    QVERIFY(form4.isVisible());
    QVERIFY(t->form7().isHidden());
    QCOMPARE(t.dialogs->endCount, 0);
}

void InfoScreensTest::pictureScreenLayout()
{
    auto t = MakeTestClient();
    Form4& form4 = t->form4();

    QCOMPARE(form4.windowTitle(), QStringLiteral("dividodo"));
    QCOMPARE(form4.size(), QSize(272, 36));
    QCOMPARE(form4.minimumSize(), form4.maximumSize());
    QVERIFY(form4.Picture1->HasPicture());
    QCOMPARE(form4.Picture1->size(), QSize(200, 30));
    QCOMPARE(form4.Picture1->x(), 0);
    QCOMPARE(form4.Command1->text(), QStringLiteral("戻る"));
    QCOMPARE(form4.Command1->font().family(), QString::fromUtf8(kMincho));
    QCOMPARE(form4.Command1->font().pointSizeF(), 12.0);
    QVERIFY(form4.Command1->font().bold());
    QVERIFY(form4.Command1->x() >= form4.Picture1->geometry().right());
    QVERIFY(form4.Command1->geometry().right() < form4.width());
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
