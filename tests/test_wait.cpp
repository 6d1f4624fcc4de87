// Waits that keep the event loop running, and the local sound commands.
#include "core/Client.h"
#include "platform/QtSound.h"
#include "platform/SystemClock.h"
#include "support/Audio.h"
#include "support/TestClient.h"
#include "util/Sound.h"
#include "util/Wait.h"

#include <QMediaPlayer>

#include <QtTest>

#include <chrono>
#include <vector>

using namespace tsukikage;
using namespace tsukikage::test;
using namespace std::chrono_literals;

class WaitTest : public QObject {
    Q_OBJECT

private slots:
    void waitLastsMoreThanItsSpan_data();
    void waitLastsMoreThanItsSpan();
    void timerTickRunsInsideWait();
    void zeroWaitHandlesPostedEvent();
    void nestedWaitEndsFirst();
    void waitEndsWhenTicksOutlastTheirInterval();
    void systemClockCalls();
    void fakeNowMovesWithTheClock();
    void soundCommands();
};

void WaitTest::waitLastsMoreThanItsSpan_data()
{
    QTest::addColumn<int>("hundredths");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("50") << 50;
}

// On the test clock a wait ends just after its span, to the nanosecond; on
// the computer's clock it lasts at least its span of real time.
void WaitTest::waitLastsMoreThanItsSpan()
{
    QFETCH(int, hundredths);
    const auto span = std::chrono::milliseconds(hundredths * 10);

    auto t = MakeTestClient();
    const auto start = t.clock->Monotonic();
    WaitHundredths(*t, hundredths);
    QCOMPARE((t.clock->Monotonic() - start).count(), (span + std::chrono::nanoseconds(1)).count());

    Platform platform;
    platform.clock = std::make_unique<SystemClock>();
    Client real(std::move(platform));
    QElapsedTimer timer;
    timer.start();
    WaitHundredths(real, hundredths);
    QVERIFY2(timer.nsecsElapsed() > qint64(hundredths) * 10'000'000,
        qPrintable(QStringLiteral("returned after %1 ns").arg(timer.nsecsElapsed())));
}

// The screens' timers tick on the client's clock inside a wait: a 20 ms
// timer ticks 15 times in 30 hundredths, and a tick that stops and
// restarts its timer counts the next interval from its own end.
void WaitTest::timerTickRunsInsideWait()
{
    auto t = MakeTestClient();
    FakeClock& clock = *t.clock;
    std::vector<std::chrono::nanoseconds> ticks;
    ClockTimer timer(clock, std::chrono::milliseconds(20));
    timer.SetHandler([&] { ticks.push_back(clock.Monotonic()); });
    const auto start = clock.Monotonic();
    timer.start();
    WaitHundredths(*t, 30);
    QCOMPARE(ticks.size(), size_t(15));
    QCOMPARE((ticks.back() - start).count(), std::chrono::nanoseconds(300ms).count());
    QVERIFY(timer.isActive());

    // A tick that stops its timer, waits 5 hundredths and starts it again.
    ticks.clear();
    timer.SetHandler([&] {
        timer.stop();
        ticks.push_back(clock.Monotonic());
        WaitHundredths(*t, 5);
        timer.start();
    });
    const auto restart = clock.Monotonic();
    timer.start();
    clock.RunFor(150ms);
    QCOMPARE(ticks.size(), size_t(2)); // at 20 ms and 90 ms; the next is due after the run's end
    QCOMPARE((ticks[1] - ticks[0]).count(), std::chrono::nanoseconds(70ms + 1ns).count());
    QCOMPARE((ticks[0] - restart).count(), std::chrono::nanoseconds(20ms).count());
    timer.stop();
    QVERIFY(!timer.isActive());
    clock.RunFor(1s);
    QCOMPARE(ticks.size(), size_t(2));

    // The same timer on the computer's clock ticks in real time.
    SystemClock real;
    int realTicks = 0;
    ClockTimer realTimer(real, std::chrono::milliseconds(20));
    realTimer.SetHandler([&] { ++realTicks; });
    realTimer.start();
    real.RunUntil(real.Monotonic() + 300ms);
    QVERIFY2(realTicks >= 1, qPrintable(QString::number(realTicks)));
}

void WaitTest::zeroWaitHandlesPostedEvent()
{
    auto t = MakeTestClient();
    bool handled = false;
    QMetaObject::invokeMethod(
        this, [&handled] { handled = true; }, Qt::QueuedConnection);
    QVERIFY(!handled);
    WaitHundredths(*t, 0);
    QVERIFY(handled);
}

// A handler that waits inside an outer wait finishes its own wait first;
// the outer one ends right after it (its own span long passed).
void WaitTest::nestedWaitEndsFirst()
{
    auto t = MakeTestClient();
    FakeClock& clock = *t.clock;
    const auto start = clock.Monotonic();
    std::chrono::nanoseconds innerEnded { -1 };
    clock.CallAt(start + 50ms, [&] {
        WaitHundredths(*t, 20);
        innerEnded = clock.Monotonic() - start;
    });
    WaitHundredths(*t, 10);
    const auto outerEnded = clock.Monotonic() - start;
    QCOMPARE(innerEnded.count(), std::chrono::nanoseconds(250ms + 1ns).count());
    QCOMPARE(outerEnded.count(), innerEnded.count());
}

// A timer whose every tick takes longer than its interval (a request over
// a slow link) still lets a wait end: ticks that fell due by the wait's end
// run, later ones wait for the next wait. A 20 ms timer whose ticks take
// 30 ms ticks at 20, 50, 80 and 110 ms in a 10-hundredths wait (the last
// fell due at 100 ms), which ends at 140 ms.
void WaitTest::waitEndsWhenTicksOutlastTheirInterval()
{
    auto t = MakeTestClient();
    FakeClock& clock = *t.clock;
    const auto start = clock.Monotonic();
    std::vector<std::chrono::nanoseconds> ticks;
    ClockTimer timer(clock, std::chrono::milliseconds(20));
    timer.SetHandler([&] {
        ticks.push_back(clock.Monotonic() - start);
        clock.Pass(30ms);
    });
    timer.start();
    WaitHundredths(*t, 10);
    const std::vector<std::chrono::nanoseconds> expected { 20ms, 50ms, 80ms, 110ms };
    QCOMPARE(ticks, expected);
    QCOMPARE((clock.Monotonic() - start).count(), std::chrono::nanoseconds(140ms).count());
    QVERIFY(timer.isActive());
}

// Calls on the computer's clock: each runs once at its time, a cancelled
// one never, and a wait on that clock runs them.
void WaitTest::systemClockCalls()
{
    SystemClock clock;
    QStringList ran;
    const auto now = clock.Monotonic();
    clock.CallAt(now + 30ms, [&] { ran << QStringLiteral("b"); });
    clock.CallAt(now + 10ms, [&] { ran << QStringLiteral("a"); });
    const auto cancelled = clock.CallAt(now + 20ms, [&] { ran << QStringLiteral("x"); });
    clock.Cancel(cancelled);
    clock.RunUntil(now + 100ms);
    QCOMPARE(ran, (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    clock.Cancel(cancelled); // again: nothing
    QVERIFY(clock.Monotonic() - now >= 100ms);
}

// The test clock's one "now": the time of day runs on with its monotonic
// clock, a wait moves it, Advance() moves both at once, and the weekday
// follows the date across midnight.
void WaitTest::fakeNowMovesWithTheClock()
{
    auto t = MakeTestClient();
    FakeClock& clock = *t.clock;
    clock.Set(2026, 12, 12, 23, 59, 58); // a Saturday
    QCOMPARE(clock.Weekday(), 7);

    const double before = clock.SecondsSinceMidnight();
    WaitHundredths(*t, 100); // one second on the client's clock
    const double waited = clock.SecondsSinceMidnight() - before;
    QVERIFY2(waited > 1.0 && waited < 1.0 + 1e-6, qPrintable(QString::number(waited, 'f', 9)));

    const auto monotonic = clock.Monotonic();
    clock.Advance(std::chrono::seconds(2));
    QCOMPARE((clock.Monotonic() - monotonic).count(), std::chrono::nanoseconds(2s).count());
    QCOMPARE(clock.Weekday(), 1); // Sunday
    QVERIFY(clock.SecondsSinceMidnight() < 2.0);

    clock.SetWeekday(4);
    QCOMPARE(clock.Weekday(), 4);
    QVERIFY(clock.SecondsSinceMidnight() < 2.0); // the time of day stays

    // A wait across midnight ends by the monotonic clock.
    clock.SetTimeOfDay(23, 59, 59.9);
    WaitHundredths(*t, 1000);
    QVERIFY(clock.SecondsSinceMidnight() > 9.8 && clock.SecondsSinceMidnight() < 10.0);
    QCOMPARE(clock.Weekday(), 5);
}

void WaitTest::soundCommands()
{
    Platform platform;
    platform.clock = std::make_unique<FakeClock>();
    auto soundsOwned = std::make_unique<QtSoundCommands>();
    QtSoundCommands& sounds = *soundsOwned;
    platform.sounds = std::move(soundsOwned);
    Client c(std::move(platform));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b12.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(SilentWav(1000));
    file.close();

    CloseSoundFile(c, QString()); // nothing open: ignored
    CloseSoundFile(c, path); // not open yet: ignored
    QVERIFY(!sounds.IsOpen(path));

    PlaySoundFile(c, path);
    QVERIFY(sounds.IsOpen(path));
    const QMediaPlayer* player = sounds.PlayerOf(path);
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->mediaStatus() == QMediaPlayer::BufferedMedia
            || player->mediaStatus() == QMediaPlayer::EndOfMedia,
        10000);
    QCOMPARE(player->error(), QMediaPlayer::NoError);
    PlaySoundFile(c, path); // the same open player again
    QCOMPARE(sounds.PlayerOf(path), player);
    CloseSoundFile(c, path);
    QVERIFY(!sounds.IsOpen(path));
    QVERIFY(!sounds.PlayerOf(path));

    // A missing file gives no sound and no message: its player reports the error.
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));
    PlaySoundFile(c, missing);
    QTRY_VERIFY_WITH_TIMEOUT(sounds.PlayerOf(missing)->error() != QMediaPlayer::NoError
            || sounds.PlayerOf(missing)->mediaStatus() == QMediaPlayer::InvalidMedia,
        10000);
    CloseSoundFile(c, missing);
}

QTEST_MAIN(WaitTest)
#include "test_wait.moc"
