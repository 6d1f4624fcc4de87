#include "platform/QtStreamPlayer.h"

#include "platform/LogStamp.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace tsukikage {

namespace {

// The reading's way from the server to the speaker, for telling how long a
// player waits for the reader's voice: QT_LOGGING_RULES="tsukikage.audio.debug=true".
// Every line carries the machine's monotonic time (CLOCK_MONOTONIC, as the
// group server's log), so the two logs can be set side by side.
Q_LOGGING_CATEGORY(lcAudio, "tsukikage.audio", QtWarningMsg)

} // namespace

QtStreamPlayer::QtStreamPlayer()
{
    Renew();
}

void QtStreamPlayer::Renew()
{
    // The old player goes first, so that its output is free.
    player_.reset();
    output_ = std::make_unique<QAudioOutput>();
    output_->setVolume(volume_);
    player_ = std::make_unique<QMediaPlayer>();
    player_->setAudioOutput(output_.get());
    awaitingSound_ = false;
    replayPending_ = false;
    QMediaPlayer* player = player_.get();
    // The first move of the position after a play is the first sound; the
    // position it shows says how long that sound has been playing already.
    QObject::connect(player, &QMediaPlayer::positionChanged, player, [this, player](qint64 position) {
        if (!awaitingSound_ || position <= 0)
            return;
        awaitingSound_ = false;
        qCDebug(lcAudio).noquote() << MonotonicStamp() << "position" << position << "ms"
                                   << player->source().fileName();
        if (onFirstSound_)
            onFirstSound_();
    });
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
        [this](QMediaPlayer::MediaStatus status) { OnStatus(status); });
    QObject::connect(
        player, &QMediaPlayer::errorOccurred, player, [](QMediaPlayer::Error, const QString& text) {
            qCDebug(lcAudio).noquote() << MonotonicStamp() << "error" << text;
        });
}

void QtStreamPlayer::OnStatus(QMediaPlayer::MediaStatus status)
{
    qCDebug(lcAudio).noquote() << MonotonicStamp() << status;
    const bool ended = status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia;
    if (!ended || !awaitingSound_ || replaysEnded_ || replays_ >= kMaxReplays)
        return;
    // Played and over without a sound: once this signal has returned, the
    // player is replaced and the recording asked for again.
    awaitingSound_ = false;
    replayPending_ = true;
    QTimer::singleShot(0, &replayContext_, [this] { Replay(); });
}

void QtStreamPlayer::Replay()
{
    // Stopped, given another address or its card over meanwhile: nothing
    // to play again.
    if (!replayPending_ || replaysEnded_)
        return;
    replayPending_ = false;
    ++replays_;
    const QUrl source = player_->source();
    qCDebug(lcAudio).noquote() << MonotonicStamp() << "replay" << replays_ << "of" << source.fileName()
                               << "(over before its first sound)";
    Renew();
    player_->setSource(source);
    StartPlayer();
}

void QtStreamPlayer::Stop()
{
    awaitingSound_ = false;
    replayPending_ = false;
    qCDebug(lcAudio).noquote() << MonotonicStamp() << "stop";
    player_->stop();
}

void QtStreamPlayer::SetAutoStart(bool on)
{
    autoStart_ = on;
}

void QtStreamPlayer::SetVolume(int volume)
{
    volume_ = static_cast<float>(volume) / 100.0f;
    output_->setVolume(volume_);
}

void QtStreamPlayer::SetUrl(const QString& url)
{
    Renew();
    // Tolerant parsing percent-encodes what a URL may not carry raw.
    player_->setSource(QUrl(url, QUrl::TolerantMode));
    if (autoStart_)
        Play();
}

void QtStreamPlayer::Play()
{
    qCDebug(lcAudio).noquote() << MonotonicStamp() << "play" << player_->source().toString();
    replays_ = 0;
    replaysEnded_ = false;
    StartPlayer();
}

void QtStreamPlayer::EndReplays()
{
    if (replayPending_)
        qCDebug(lcAudio).noquote() << MonotonicStamp() << "no replay: the card is over";
    replaysEnded_ = true;
    replayPending_ = false;
}

void QtStreamPlayer::StartPlayer()
{
    awaitingSound_ = true;
    player_->play();
}

} // namespace tsukikage
