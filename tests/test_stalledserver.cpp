// A group's server that stalls in the middle of an answer the client polls
// (its headers sent, then nothing): while the request waits, the windows
// repaint and "終了" ends the client at once, and nothing else of the
// client (a click, a timer, another request) runs until the answer is in.
#include "core/Client.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/Notices.h"
#include "support/Controls.h"
#include "support/Installation.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"
#include "support/TestMain.h"

#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;

namespace {

using SteadyClock = std::chrono::steady_clock;

qint64 SteadyMs(SteadyClock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Waits on the helper's thread, in real time, for something the client's
// thread does; false after the limit.
bool AwaitOnHelper(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto end = SteadyClock::now() + limit;
    while (!done()) {
        if (SteadyClock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Where a click on a widget lands, taken on the client's thread.
struct ClickTarget {
    QWidget* widget;
    QPointF local;
    QPointF global;
};
ClickTarget CentreOf(QWidget* widget)
{
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    return { widget, local, widget->mapToGlobal(local) };
}

// A left click as the window system delivers one: a press and a release
// queued for the client's thread, stamped with the moment it was made
// (milliseconds of the steady clock). From any thread.
void PostClick(const ClickTarget& target, qint64 timestamp)
{
    for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        auto* event = new QMouseEvent(type, target.local, target.global, Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        event->setTimestamp(static_cast<quint64>(timestamp));
        QCoreApplication::postEvent(target.widget, event);
    }
}

// Counts the paints of a widget and notes the timestamp of the last
// release of the left button on it.
class Watch : public QObject {
public:
    explicit Watch(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        if (event->type() == QEvent::MouseButtonRelease)
            releasedAt = static_cast<qint64>(static_cast<QMouseEvent*>(event)->timestamp());
        return false;
    }
    std::atomic<int> paints { 0 };
    std::atomic<qint64> releasedAt { -1 };
};

} // namespace

class StalledServerTest : public QObject {
    Q_OBJECT

private slots:
    void stalledPollKeepsTheWindowsAlive();
};

// The reading-signal poll stalls. Meanwhile a helper, as the player and the
// window system would, asks for a repaint, clicks "初期画面へ" and then
// "終了". The repaint happens and "終了" ends the client within a second of
// its click (by the click's own time stamp), both while the answer is still
// outstanding; "初期画面へ" and a timer that fell due wait until the answer
// is in, and no other request goes out meanwhile.
void StalledServerTest::stalledPollKeepsTheWindowsAlive()
{
    ScriptedServer server;
    QTemporaryDir folder;
    auto t = MakeTestClient({ .client = { .programFolder = folder.path() } });
    ServeIdleGroup(server);
    t.clock->SetWeekday(4);
    QVERIFY(StartClient(*t, server, folder.path()));
    Client& c = *t;
    MainWindow& main = c.window<MainWindow>();
    SetNoticeOpen(c, false);
    // Only the reading signal's timer polls.
    SetMainTimers(main, false);
    main.PollReadingSignalAfter(std::chrono::milliseconds(0));
    server.SetStalled("/busyvoice/count.dat", "no");
    server.ClearLog();

    Watch mainWatch(&main);
    Watch quitWatch(Control<QPushButton>(main, "QuitButton"));
    std::atomic<qint64> endedAt { -1 };
    std::atomic<int> endsAtClick { 0 };
    QObject::connect(Control<QPushButton>(main, "QuitButton"), &QPushButton::clicked, [&] {
        endedAt = SteadyMs(SteadyClock::now());
        endsAtClick = t.dialogs->endCount;
    });
    std::atomic<bool> timerRan { false };
    std::atomic<bool> timerRanWhileStalled { false };
    QTimer dueTimer;
    dueTimer.setSingleShot(true);
    QObject::connect(&dueTimer, &QTimer::timeout, [&] {
        timerRan = true;
        timerRanWhileStalled = server.StalledNow() > 0;
    });

    // The helper: once the poll stalls, a repaint, "初期画面へ", "終了".
    const ClickTarget initialScreen = CentreOf(Control<QPushButton>(main, "InitialScreenButton"));
    const ClickTarget quit = CentreOf(Control<QPushButton>(main, "QuitButton"));
    std::atomic<bool> stalled { false };
    std::atomic<bool> repainted { false };
    std::atomic<int> stalledAtEnd { -1 };
    std::atomic<qint64> releasedAt { -1 };
    std::thread helper([&] {
        stalled = AwaitOnHelper([&] { return server.StalledNow() == 1; });
        if (stalled) {
            const int paintsBefore = mainWatch.paints;
            QMetaObject::invokeMethod(
                &main,
                [&] {
                    main.update();
                    dueTimer.start(0);
                },
                Qt::QueuedConnection);
            repainted = AwaitOnHelper([&] { return mainWatch.paints > paintsBefore; });
            PostClick(initialScreen, SteadyMs(SteadyClock::now()));
            PostClick(quit, SteadyMs(SteadyClock::now()));
            AwaitOnHelper([&] { return endedAt >= 0; });
            stalledAtEnd = server.StalledNow();
        }
        releasedAt = SteadyMs(SteadyClock::now());
        server.ReleaseStalls();
    });

    // The timer's tick polls the signal; the answer stalls in it.
    t.clock->RunFor(150ms);
    helper.join();
    // What was held back runs at the next turns of the event loop.
    t.clock->RunFor(100ms);

    QVERIFY(stalled);
    QVERIFY2(repainted, "no paint while the request waited");
    QCOMPARE(t.dialogs->endCount, 1);
    QCOMPARE(endsAtClick.load(), 1);
    QCOMPARE(t.dialogs->lastExitStatus, kExitNormal);
    QCOMPARE(stalledAtEnd.load(), 1); // "終了" worked while the answer was outstanding
    const qint64 clickToEnd = endedAt - quitWatch.releasedAt;
    QVERIFY2(quitWatch.releasedAt > 0 && clickToEnd >= 0 && clickToEnd < 1000,
        qPrintable(QStringLiteral("終了 took %1 ms from its click").arg(clickToEnd)));
    qInfo("終了 ended the client %lld ms after its click, during the stalled request", clickToEnd);

    // Nothing else ran during the stall: the timer and "初期画面へ" came
    // after it, "初期画面へ" with its request for the schedule.
    QVERIFY(timerRan);
    QVERIFY(!timerRanWhileStalled);
    const auto requests = server.Requests();
    QVERIFY(!requests.empty());
    QCOMPARE(requests.front().target, std::string("/busyvoice/count.dat"));
    for (size_t i = 1; i < requests.size(); ++i)
        QVERIFY2(SteadyMs(requests[i].time) >= releasedAt,
            qPrintable(QStringLiteral("%1 went out during the stall")
                           .arg(QString::fromStdString(requests[i].target))));
    QCOMPARE(server.CountOf("/yotei.txt"), 1);
    QVERIFY(c.schedule.NoticeOpen
        && Control<QPlainTextEdit>(main, "NoticeText")->isVisible()); // the initial screen
}

TSUKIKAGE_TEST_MAIN_1080(StalledServerTest)
#include "test_stalledserver.moc"
