// Waits that keep the event loop running, and the local sound commands.
#include "core/Client.h"
#include "platform/QtSound.h"
#include "support/Audio.h"
#include "support/TestClient.h"
#include "util/Sound.h"
#include "util/Wait.h"

#include <QMediaPlayer>

#include <QtTest>

#include <chrono>

using namespace tsukikage;
using namespace tsukikage::test;

class WaitTest : public QObject {
    Q_OBJECT

private slots:
    void waitLastsMoreThanItsSpan_data();
    void waitLastsMoreThanItsSpan();
    void timerTickRunsInsideWait();
    void zeroWaitHandlesPostedEvent();
    void nestedWaitEndsFirst();
    void fastClockShortensRealTime();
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

void WaitTest::waitLastsMoreThanItsSpan()
{
    QFETCH(int, hundredths);
    auto t = MakeTestClient();
    QElapsedTimer timer;
    timer.start();
    WaitHundredths(*t, hundredths);
    QVERIFY2(timer.nsecsElapsed() > qint64(hundredths) * 10'000'000,
        qPrintable(QStringLiteral("returned after %1 ns").arg(timer.nsecsElapsed())));
}

void WaitTest::timerTickRunsInsideWait()
{
    auto t = MakeTestClient();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    WaitHundredths(*t, 30);
    QVERIFY2(ticks >= 1, qPrintable(QString::number(ticks)));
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
// the outer one still lasts its full span.
void WaitTest::nestedWaitEndsFirst()
{
    auto t = MakeTestClient();
    QElapsedTimer clock;
    clock.start();
    qint64 innerEnded = -1;
    QTimer::singleShot(10, [&] {
        WaitHundredths(*t, 20);
        innerEnded = clock.elapsed();
    });
    WaitHundredths(*t, 10);
    const qint64 outerEnded = clock.elapsed();
    QVERIFY(innerEnded >= 0);
    QVERIFY(innerEnded <= outerEnded);
    QVERIFY(outerEnded > 100);
}

// A wait measures its span on the client's monotonic clock; the test clock
// running 100 times faster makes a ten-second wait take about 0.1 s.
void WaitTest::fastClockShortensRealTime()
{
    auto t = MakeTestClient({ 100.0 });
    t.clock->SetTimeOfDay(23, 59, 59.9); // midnight falls inside: irrelevant
    const auto start = t->clock().Monotonic();
    QElapsedTimer real;
    real.start();
    WaitHundredths(*t, 1000);
    QVERIFY(t->clock().Monotonic() - start > std::chrono::seconds(10));
    QVERIFY2(real.elapsed() < 5000, qPrintable(QString::number(real.elapsed())));
}

// Judged by media status and error: playbackState() stays Playing even
// after an error.
// The test clock's one "now": the time of day runs on with its monotonic
// clock, a wait moves it, Advance() moves both at once, and the weekday
// follows the date across midnight.
void WaitTest::fakeNowMovesWithTheClock()
{
    // At 10x a second on this clock is 100 ms of real time, so a loaded
    // machine oversleeping the wait by tens of milliseconds stays in bounds.
    auto t = MakeTestClient({ .clockRate = 10.0 });
    FakeClock& clock = *t.clock;
    clock.Set(2026, 12, 12, 23, 59, 58); // a Saturday
    QCOMPARE(clock.Weekday(), 7);

    const double before = clock.SecondsSinceMidnight();
    WaitHundredths(*t, 100); // one second on the client's clock
    const double waited = clock.SecondsSinceMidnight() - before;
    QVERIFY2(waited >= 1.0 && waited < 1.9, qPrintable(QString::number(waited)));

    const auto monotonic = clock.Monotonic();
    clock.Advance(std::chrono::seconds(2));
    QVERIFY(clock.Monotonic() - monotonic >= std::chrono::seconds(2));
    QCOMPARE(clock.Weekday(), 1); // Sunday
    QVERIFY(clock.SecondsSinceMidnight() < 2.0);

    clock.SetWeekday(4);
    QCOMPARE(clock.Weekday(), 4);
    QVERIFY(clock.SecondsSinceMidnight() < 2.0); // the time of day stays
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
