#pragma once

#include "platform/Sound.h"

#include <map>
#include <memory>

class QMediaPlayer;
class QAudioOutput;

namespace tsukikage {

// Sound commands on Qt Multimedia: one player per path, kept until closed.
class QtSoundCommands final : public SoundCommands {
public:
    QtSoundCommands();
    ~QtSoundCommands() override;

    void Play(const QString& path) override;
    void Close(const QString& path) override;
    bool IsOpen(const QString& path) const override;

    // The player of an open path, for looking at its media status and error;
    // nullptr when the path is not open.
    const QMediaPlayer* PlayerOf(const QString& path) const;

private:
    struct Player;
    std::map<QString, std::unique_ptr<Player>> players_;
};

} // namespace tsukikage
