#pragma once

#include <QString>

namespace tsukikage {

// Plays and releases local audio files, one player per path.
class SoundCommands {
public:
    virtual ~SoundCommands() = default;

    // Opens the file under its path (if not open yet) and starts it; returns
    // at once while the sound plays on.
    virtual void Play(const QString& path) = 0;

    // Stops and releases the player of that path; a path that is not open is
    // ignored.
    virtual void Close(const QString& path) = 0;

    virtual bool IsOpen(const QString& path) const = 0;
};

} // namespace tsukikage
