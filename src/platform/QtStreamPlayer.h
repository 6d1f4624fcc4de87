#pragma once

#include "platform/StreamPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <memory>

namespace tsukikage {

// StreamPlayer on Qt Multimedia. Every address gets a media player of its
// own: on one player reused from recording to recording, Qt's GStreamer
// backend now and then reports the new recording at its end (or broken)
// right after play, and that card's reading is never heard. A fresh player
// still does so now and then on a busy machine (the end comes some 100 ms
// after play, before any sound), so a recording that ends or breaks before
// its position ever moved is played again on a new player, a few times at
// most, and only while the card it was started for is in play.
class QtStreamPlayer final : public StreamPlayer {
public:
    QtStreamPlayer();

    void Stop() override;
    void SetAutoStart(bool on) override;
    void SetVolume(int volume) override;
    void SetUrl(const QString& url) override;
    void Play() override;
    void EndReplays() override;
    void SetFirstSoundHandler(std::function<void()> handler) override { onFirstSound_ = std::move(handler); }

    // The player of the current address, and its output.
    const QMediaPlayer& Player() const { return *player_; }
    const QAudioOutput& Output() const { return *output_; }

    // How many times a recording that ended before its first sound is
    // played again.
    static constexpr int kMaxReplays = 2;
    // Replays since the last Play() from outside.
    int Replays() const { return replays_; }

private:
    void Renew();
    void StartPlayer();
    void OnStatus(QMediaPlayer::MediaStatus status);
    void Replay();

    std::function<void()> onFirstSound_;
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
    float volume_ = 1.0f;
    bool autoStart_ = true;
    bool awaitingSound_ = false; // played, and the position has not moved yet
    bool replayPending_ = false;
    bool replaysEnded_ = false; // the recording's card is over: no more replays
    int replays_ = 0;
    // Context of the queued replay: the player whose signal asks for it
    // cannot be replaced inside that signal.
    QObject replayContext_;
};

} // namespace tsukikage
