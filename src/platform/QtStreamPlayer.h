#pragma once

#include "platform/StreamPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <memory>

namespace tsukikage {

// StreamPlayer on Qt Multimedia. Every address gets a media player of its
// own: on one player reused from recording to recording, Qt's GStreamer
// backend now and then reports the new recording at its end (or broken)
// right after play, and that card's reading is never heard.
class QtStreamPlayer final : public StreamPlayer {
public:
    QtStreamPlayer();

    void Stop() override;
    void SetAutoStart(bool on) override;
    void SetVolume(int volume) override;
    void SetUrl(const QString& url) override;
    void Play() override;

    // The player of the current address, and its output.
    const QMediaPlayer& Player() const { return *player_; }
    const QAudioOutput& Output() const { return *output_; }

private:
    void Renew();

    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
    float volume_ = 1.0f;
    bool autoStart_ = true;
    bool awaitingSound_ = false; // played, and the position has not moved yet
};

} // namespace tsukikage
