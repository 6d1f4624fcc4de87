#include "platform/QtStreamPlayer.h"

#include <QUrl>

namespace tsukikage {

QtStreamPlayer::QtStreamPlayer()
{
    player_.setAudioOutput(&output_);
}

void QtStreamPlayer::Stop()
{
    player_.stop();
}

void QtStreamPlayer::SetAutoStart(bool on)
{
    autoStart_ = on;
}

void QtStreamPlayer::SetVolume(int volume)
{
    output_.setVolume(static_cast<float>(volume) / 100.0f);
}

void QtStreamPlayer::SetUrl(const QString& url)
{
    // Tolerant parsing percent-encodes what a URL may not carry raw.
    player_.setSource(QUrl(url, QUrl::TolerantMode));
    if (autoStart_)
        player_.play();
}

void QtStreamPlayer::Play()
{
    player_.play();
}

} // namespace tsukikage
