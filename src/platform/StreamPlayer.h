#pragma once

#include <QString>

#include <functional>

namespace tsukikage {

// The media player that streams the reader's recording from the server.
class StreamPlayer {
public:
    virtual ~StreamPlayer() = default;

    // Silences the current recording.
    virtual void Stop() = 0;
    // With auto-start off, setting the address loads without playing.
    virtual void SetAutoStart(bool on) = 0;
    // 0 to 100.
    virtual void SetVolume(int volume) = 0;
    virtual void SetUrl(const QString& url) = 0;
    // Starts the loaded recording.
    virtual void Play() = 0;
    // The card the recording was started for is over: from now on it is
    // not played again should it break or end before its first sound (a
    // recording that plays goes on).
    virtual void EndReplays() = 0;
    // Called once per Play(), when the recording's first sound plays (its
    // position first moves); never for a recording that stays silent.
    virtual void SetFirstSoundHandler(std::function<void()> handler) = 0;
};

} // namespace tsukikage
