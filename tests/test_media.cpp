// The streamed-reading player on Qt Multimedia: auto-start, volume, address
// and play as the reading audio uses them, against a scripted server.
#include "platform/QtStreamPlayer.h"
#include "support/ScriptedServer.h"

#include <QtTest>

using namespace tsukikage;
using namespace tsukikage::test;

namespace {

// Half a second of 16-bit mono silence as a WAV file.
std::string SilentWav()
{
    const quint32 rate = 8000, samples = rate / 2;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(0);
    return data.toStdString();
}

} // namespace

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
    wav.body = SilentWav();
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
