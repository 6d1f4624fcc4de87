// The start-time display of the main screen: the message in StatusLine, the wait
// banner in WaitBanner and the hidden join button, by the time of day around
// the scheduled start in StartTimeBox.
#include "core/Client.h"
#include "match/InitialScreen.h"
#include "schedule/StartStatus.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "support/Controls.h"
#include "support/TestClient.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

const QString kBanner = QStringLiteral("  読み上げ開始を待っています！");
// StatusLine as an earlier display left it.
const QString kEarlier = QStringLiteral("前の表示");

double At(int hours, int minutes, double seconds)
{
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

} // namespace

class StartStatusTest : public QObject {
    Q_OBJECT

private slots:
    void showStartStatus_data();
    void showStartStatus();
};

void StartStatusTest::showStartStatus_data()
{
    QTest::addColumn<QString>("startTime");
    QTest::addColumn<double>("now"); // seconds since midnight
    QTest::addColumn<QString>("statusLine");
    QTest::addColumn<bool>("banner"); // also: JoinButton hidden

    const QString at1930 = QStringLiteral("19:30:00に開始予定です。");
    const QString at0005 = QStringLiteral("0:05:00に開始予定です。");
    const QString noTime = QStringLiteral("に開始予定です。");

    // Window 19:20:00 .. 20:00:00 around a start at 19:30:00.
    QTest::newRow("19:25:30 waits with the banner") << "19:30:00" << At(19, 25, 30) << at1930 << true;
    QTest::newRow("19:20:00, the opening itself") << "19:30:00" << At(19, 20, 0) << kEarlier << false;
    QTest::newRow("19:45:00, started") << "19:30:00" << At(19, 45, 0) << kEarlier << false;
    QTest::newRow("20:00:01, closed") << "19:30:00" << At(20, 0, 1) << at1930 << false;
    QTest::newRow("19:19:59, before the opening") << "19:30:00" << At(19, 19, 59) << at1930 << false;
    QTest::newRow("19:20:01, just opened") << "19:30:00" << At(19, 20, 1) << at1930 << true;
    QTest::newRow("19:29:59, last second") << "19:30:00" << At(19, 29, 59) << at1930 << true;
    QTest::newRow("19:30:00, the start") << "19:30:00" << At(19, 30, 0) << kEarlier << false;
    QTest::newRow("20:00:00, the closing") << "19:30:00" << At(20, 0, 0) << kEarlier << false;
    QTest::newRow("20:00:00.6 is still 20:00:00") << "19:30:00" << At(20, 0, 0.6) << kEarlier << false;
    QTest::newRow("file text with CR LF") << "19:30:00\r\n" << At(19, 25, 0) << at1930 << true;

    // The window does not wrap: a start at 00:05 opens at the day's start.
    QTest::newRow("00:05:00 at 23:58") << "00:05:00" << At(23, 58, 0) << at0005 << false;
    QTest::newRow("00:05:00 at 00:02") << "00:05:00" << At(0, 2, 0) << at0005 << true;

    // Hours are shown without a leading zero, whichever way they came.
    QTest::newRow("09:05:00 at 9:00") << "09:05:00" << At(9, 0, 0) << "9:05:00に開始予定です。" << true;
    QTest::newRow("9:05:00 at noon") << "9:05:00" << At(12, 0, 0) << "9:05:00に開始予定です。" << false;

    // No time in StartTimeBox: midnight for the window, nothing in the message.
    QTest::newRow("empty at noon") << "" << At(12, 0, 0) << noTime << false;
    QTest::newRow("empty at 23:55, no wrap") << "" << At(23, 55, 0) << noTime << false;
    QTest::newRow("Not in service at 00:31") << "Not in service" << At(0, 31, 0) << noTime << false;
    QTest::newRow("Not in service at 00:20") << "Not in service" << At(0, 20, 0) << kEarlier << false;
    QTest::newRow("25:00:00 is no time") << "25:00:00" << At(12, 0, 0) << noTime << false;
    QTest::newRow("19:30 is no time") << "19:30" << At(12, 0, 0) << noTime << false;
}

void StartStatusTest::showStartStatus()
{
    QFETCH(QString, startTime);
    QFETCH(double, now);
    QFETCH(QString, statusLine);
    QFETCH(bool, banner);

    // The clock stands still at the row's time.
    auto t = MakeTestClient();
    t.clock->SetSecondsSinceMidnight(now);
    MainWindow& main = t->window<MainWindow>();
    SetStartTime(*t, startTime);
    Control<QLineEdit>(main, "StatusLine")->setText(kEarlier);
    Control<ClickLabel>(main, "WaitBanner")->setText(QString());
    Control<ClickLabel>(main, "WaitBanner")->show();
    Control<QPushButton>(main, "JoinButton")->show();

    ShowStartStatus(*t);

    QCOMPARE(Control<QLineEdit>(main, "StatusLine")->text(), statusLine);
    QCOMPARE(Control<ClickLabel>(main, "WaitBanner")->isHidden(), !banner);
    QCOMPARE(Control<ClickLabel>(main, "WaitBanner")->text(), banner ? kBanner : QString());
    QCOMPARE(Control<QPushButton>(main, "JoinButton")->isHidden(), banner);
    QCOMPARE(Control<QLineEdit>(main, "StartTimeBox")->text(), startTime);
}

QTEST_MAIN(StartStatusTest)
#include "test_startstatus.moc"
