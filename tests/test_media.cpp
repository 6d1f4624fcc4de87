// The streamed-reading player on Qt Multimedia: auto-start, volume, address
// and play as the reading audio uses them, against a scripted server.
#include "platform/QtStreamPlayer.h"
#include "support/Audio.h"
#include "support/ScriptedServer.h"

#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace tsukikage;
using namespace tsukikage::test;

class MediaTest : public QObject {
    Q_OBJECT

private slots:
    void loadsWithoutPlayingThenPlays();
    void unplayableAddressIsNoCrash();
    void recordingOverBeforeItsSoundIsPlayedAgain();
    void stoppedRecordingIsNotPlayedAgain();
    void noReplayOnceTheCardIsOver();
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

namespace {

// Serves a recording that is over before any sound (a WAV header without
// samples) to the first `empties` players that ask, then a playable one.
// Requests from one player share their TCP connection's port.
void ServeEmptyThenPlayable(ScriptedServer& server, int empties)
{
    auto ports = std::make_shared<std::vector<int>>();
    server.SetCallback("/freeOne/rcod.wav", [ports, empties](const ScriptedServer::Request& request) {
        if (std::find(ports->begin(), ports->end(), request.remotePort) == ports->end())
            ports->push_back(request.remotePort);
        const bool empty
            = std::find(ports->begin(), ports->end(), request.remotePort) - ports->begin() < empties;
        ScriptedServer::Answer answer;
        answer.body = SilentWav(empty ? 0 : 500).toStdString();
        answer.contentType = "audio/wav";
        return answer;
    });
}

} // namespace

// A recording that ends or breaks before its position ever moved (seen from
// Qt's GStreamer backend on a busy machine) is asked for again on a fresh
// player, a bounded number of times; one that played is not.
void MediaTest::recordingOverBeforeItsSoundIsPlayedAgain()
{
    struct Case {
        const char* name;
        int empties;
        int replays;
        bool heard;
    };
    const Case cases[] = {
        { "one empty answer", 1, 1, true },
        { "empty until the replays are spent", QtStreamPlayer::kMaxReplays + 1, QtStreamPlayer::kMaxReplays,
            false },
        { "playable at once", 0, 0, true },
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        ServeEmptyThenPlayable(server, c.empties);
        QtStreamPlayer player;
        player.SetAutoStart(false);
        player.SetUrl(QString::fromStdString(server.Url("/freeOne/rcod.wav")));
        player.Play();
        QTRY_VERIFY2_WITH_TIMEOUT(
            player.Replays() == c.replays && player.Player().mediaStatus() == QMediaPlayer::EndOfMedia,
            c.name, 15000);
        // Nothing more comes after the last answer's end.
        QTest::qWait(300);
        QVERIFY2(player.Replays() == c.replays, c.name);
        QVERIFY2((player.Player().position() > 0) == c.heard, c.name);
    }
}

void MediaTest::stoppedRecordingIsNotPlayedAgain()
{
    ScriptedServer server;
    ServeEmptyThenPlayable(server, 10);
    QtStreamPlayer player;
    player.SetAutoStart(false);
    player.SetUrl(QString::fromStdString(server.Url("/freeOne/rcod.wav")));
    // The card's signal goes back as the recording ends, before the replay.
    bool ended = false;
    QObject::connect(&player.Player(), &QMediaPlayer::mediaStatusChanged, &player.Player(),
        [&](QMediaPlayer::MediaStatus status) {
            if (status != QMediaPlayer::EndOfMedia || ended)
                return;
            ended = true;
            player.Stop();
        });
    player.Play();
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    QTest::qWait(300);
    QCOMPARE(player.Replays(), 0);
}

// A recording over before its first sound is played again only while the
// card it was started for is in play: once the match has moved on (the
// card taken, the match over), nothing of it sounds into the next card.
void MediaTest::noReplayOnceTheCardIsOver()
{
    enum class CardEnds { Never, BeforeTheRecordingEnds, AsItEnds };
    struct Case {
        const char* name;
        CardEnds cardEnds;
        int replays;
    };
    const Case cases[] = {
        { "card still in play: played again", CardEnds::Never, 1 },
        { "card over while the recording loads", CardEnds::BeforeTheRecordingEnds, 0 },
        { "card over as the recording ends, before its replay", CardEnds::AsItEnds, 0 },
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        ServeEmptyThenPlayable(server, 1);
        QtStreamPlayer player;
        player.SetAutoStart(false);
        player.SetUrl(QString::fromStdString(server.Url("/freeOne/rcod.wav")));
        bool ended = false;
        QObject::connect(&player.Player(), &QMediaPlayer::mediaStatusChanged, &player.Player(),
            [&](QMediaPlayer::MediaStatus status) {
                if (status != QMediaPlayer::EndOfMedia || ended)
                    return;
                ended = true;
                if (c.cardEnds == CardEnds::AsItEnds)
                    player.EndReplays();
            });
        player.Play();
        if (c.cardEnds == CardEnds::BeforeTheRecordingEnds)
            player.EndReplays();
        QTRY_VERIFY2_WITH_TIMEOUT(ended, c.name, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            player.Replays() == c.replays && player.Player().mediaStatus() == QMediaPlayer::EndOfMedia,
            c.name, 15000);
        // Nothing comes later.
        QTest::qWait(300);
        QVERIFY2(player.Replays() == c.replays, c.name);
    }

    // The next card's recording may be played again as before.
    ScriptedServer server;
    ServeEmptyThenPlayable(server, 1);
    QtStreamPlayer player;
    player.SetAutoStart(false);
    player.SetUrl(QString::fromStdString(server.Url("/freeOne/rcod.wav")));
    player.EndReplays();
    player.SetUrl(QString::fromStdString(server.Url("/freeOne/rcod.wav")));
    player.Play();
    QTRY_VERIFY_WITH_TIMEOUT(
        player.Replays() == 1 && player.Player().mediaStatus() == QMediaPlayer::EndOfMedia, 15000);
}

QTEST_MAIN(MediaTest)
#include "test_media.moc"
