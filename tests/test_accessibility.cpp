// What screen readers announce: every control that takes input or shows a
// result has a name, the caption the player sees (or the caption beside a
// box); labels whose text changes are announced by that text.
#include "platform/SystemClock.h"
#include "screens/CompactWindow.h"
#include "screens/ExplanationWindow.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/ResultsWindow.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QtTest>

#include <memory>

using namespace tsukikage;

namespace {

// The screens, built as the client builds them.
struct Screens {
    SystemClock clock;
    MainWindow mainWindow { clock };
    ResultsWindow resultsWindow;
    ExplanationWindow explanationWindow;
    CompactWindow compactWindow;
    MessageWindow messageWindow;

    QWidget* Window(const QString& name)
    {
        for (QWidget* window : std::initializer_list<QWidget*> {
                 &mainWindow, &resultsWindow, &explanationWindow, &compactWindow, &messageWindow })
            if (window->objectName() == name)
                return window;
        return nullptr;
    }
};

QString Announced(QWidget* widget, QAccessible::Text what)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(what) : QStringLiteral("<no accessible interface>");
}

// Controls a player works with or reads from: buttons, text boxes, lists,
// and labels that take a press.
bool TakesInputOrShowsResult(QWidget* widget)
{
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
        || qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget)
        || qobject_cast<QAbstractItemView*>(widget);
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void namedControls_data();
    void namedControls();
    void changingLabelsAnnounceTheirText_data();
    void changingLabelsAnnounceTheirText();
    void noUnnamedControls();

private:
    std::unique_ptr<Screens> screens_ = std::make_unique<Screens>();
};

void AccessibilityTest::namedControls_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    const auto row = [](const char* window, const char* control, const QString& name) {
        QTest::addRow("%s.%s", window, control)
            << QString::fromLatin1(window) << QString::fromLatin1(control) << name;
    };
    row("MainWindow", "NicknameInput", QStringLiteral("ニックネーム（１０文字以内）"));
    row("MainWindow", "RegisterLabel", QStringLiteral("登録"));
    row("MainWindow", "CloseNoticeLabel", QStringLiteral("お知らせを閉じる"));
    row("MainWindow", "NoticeText", QStringLiteral("お知らせ"));
    row("MainWindow", "StartTimeBox", QStringLiteral("開始予定時刻"));
    row("MainWindow", "StatusLine", QStringLiteral("案内"));
    row("MainWindow", "TakeResultText", QStringLiteral("札を取った結果"));
    row("MainWindow", "CompactIcon", QStringLiteral("小さな窓にする"));
    row("MainWindow", "JoinButton", QStringLiteral("参戦"));
    row("MainWindow", "SharedImageButton", QStringLiteral("On"));
    row("MainWindow", "QuitButton", QStringLiteral("終了"));
    row("MainWindow", "CardMeaningsButton", QStringLiteral("かるたの意味"));
    row("MainWindow", "InitialScreenButton", QStringLiteral("初期画面へ"));
    row("MainWindow", "BoardSlots_1", QStringLiteral("札 1"));
    row("MainWindow", "BoardSlots_44", QStringLiteral("札 44"));
    row("ResultsWindow", "CloseButton", QStringLiteral("閉じる"));
    row("ResultsWindow", "ResultsList", QStringLiteral("ネット競技結果"));
    row("ExplanationWindow", "BackButton", QStringLiteral("戻る"));
    row("ExplanationWindow", "ExplanationText", QStringLiteral("ことわざの説明"));
    row("CompactWindow", "BackButton", QStringLiteral("戻る"));
    row("MessageWindow", "OkButton", QStringLiteral("Ok"));
}

// The name a screen reader gets through the accessibility interface, which
// is what it announces whatever the box holds.
void AccessibilityTest::namedControls()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QWidget* form = screens_->Window(window);
    QVERIFY(form);
    auto* widget = form->findChild<QWidget*>(control);
    QVERIFY2(widget, qPrintable(control));
    if (auto* box = qobject_cast<QLineEdit*>(widget))
        box->setText(QStringLiteral("9:30:00に開始予定です。"));
    QCOMPARE(Announced(widget, QAccessible::Name), name);
}

void AccessibilityTest::changingLabelsAnnounceTheirText_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    QTest::newRow("player's name") << "MainWindow"
                                   << "PlayerNameLabel" << QStringLiteral("さくら")
                                   << QStringLiteral("参加者名");
    QTest::newRow("wait banner") << "MainWindow"
                                 << "WaitBanner" << QStringLiteral("まもなく開始します")
                                 << QStringLiteral("開始までの案内。押すとお知らせを開きます");
    QTest::newRow("message line") << "MessageWindow"
                                  << "MessageLabel" << QStringLiteral("Time over です。")
                                  << QStringLiteral("メッセージ");
}

// A label that shows a result is announced by what it shows now, and says
// what it is in its description.
void AccessibilityTest::changingLabelsAnnounceTheirText()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, description);
    auto* label = screens_->Window(window)->findChild<QLabel*>(control);
    QVERIFY(label);
    label->setText(text);
    QCOMPARE(Announced(label, QAccessible::Name), text);
    QCOMPARE(Announced(label, QAccessible::Description), description);
}

// A control added later without a name fails here. Left out: ResultsWindow's KeyMask,
// an empty cover over the list's sort keys that takes no focus (MainWindow's
// FocusHolder, which only takes the focus away, is no box and needs no name).
void AccessibilityTest::noUnnamedControls()
{
    for (QWidget* window : std::initializer_list<QWidget*> { &screens_->mainWindow, &screens_->resultsWindow,
             &screens_->explanationWindow, &screens_->compactWindow, &screens_->messageWindow })
        for (QWidget* widget : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString where = window->objectName() + QLatin1Char('.') + widget->objectName();
            if (where == QLatin1String("ResultsWindow.KeyMask"))
                continue;
            if (TakesInputOrShowsResult(widget))
                QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(where));
        }
}

TSUKIKAGE_TEST_MAIN_1080(AccessibilityTest)
#include "test_accessibility.moc"
