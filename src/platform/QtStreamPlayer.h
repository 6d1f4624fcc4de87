#pragma once

#include "platform/StreamPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace tsukikage {

// StreamPlayer on Qt Multimedia.
class QtStreamPlayer final : public StreamPlayer {
public:
    QtStreamPlayer();

    void Stop() override;
    void SetAutoStart(bool on) override;
    void SetVolume(int volume) override;
    void SetUrl(const QString& url) override;
    void Play() override;

    const QMediaPlayer& Player() const { return player_; }
    const QAudioOutput& Output() const { return output_; }

private:
    QAudioOutput output_;
    QMediaPlayer player_;
    bool autoStart_ = true;
};

} // namespace tsukikage
