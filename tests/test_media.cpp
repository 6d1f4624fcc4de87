// The streamed-reading player on Qt Multimedia: auto-start, volume, address
// and play as the reading audio uses them, against a scripted server.
#include "platform/QtStreamPlayer.h"
#include "support/Audio.h"
#include "support/ScriptedServer.h"

#include <QtTest>

using namespace tsukikage;
using namespace tsukikage::test;

class MediaTest : public QObject {
    Q_OBJECT

private slots:
    void loadsWithoutPlayingThenPlays();
    void unplayableAddressIsNoCrash();
};

void MediaTest::loadsWithoutPlayingThenPlays()
{
    ScriptedServer server;
    ScriptedServer::Answer wav;
    wav.body = SilentWav(500).toStdString();
    wav.contentType = "audio/wav";
    server.SetAnswer("/freeOne/rcod.wav", wav);

    QtStreamPlayer player;
    player.Stop();
    player.SetAutoStart(false);
    player.SetVolume(80);
    QCOMPARE(player.Output().volume(), 0.8f);
    player.SetUrl(QString::fromStdString(server.Url("/freeOne/rcod.wav")));
    QTRY_VERIFY_WITH_TIMEOUT(player.Player().mediaStatus() == QMediaPlayer::LoadedMedia, 10000);
    QCOMPARE(player.Player().playbackState(), QMediaPlayer::StoppedState);
    QVERIFY(server.CountOf("/freeOne/rcod.wav") >= 1);

    player.Play();
    QCOMPARE(player.Player().playbackState(), QMediaPlayer::PlayingState);
    QTRY_VERIFY_WITH_TIMEOUT(player.Player().mediaStatus() == QMediaPlayer::EndOfMedia, 10000);
    QCOMPARE(player.Player().error(), QMediaPlayer::NoError);
}

void MediaTest::unplayableAddressIsNoCrash()
{
    ScriptedServer server; // every path answers 404
    QtStreamPlayer player;
    player.SetAutoStart(false);
    player.SetUrl(QString::fromStdString(server.Url("/freeOne/rcod2.mp3")));
    player.Play();
    QTRY_VERIFY_WITH_TIMEOUT(player.Player().error() != QMediaPlayer::NoError
            || player.Player().mediaStatus() == QMediaPlayer::InvalidMedia,
        10000);
    player.Stop();
}

QTEST_MAIN(MediaTest)
#include "test_media.moc"
