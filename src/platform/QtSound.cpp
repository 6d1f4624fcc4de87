/*
 * Keeps one Qt media player per file path, made on that path's first Play and reused after, until
 * Close stops and deletes it.
 */
#include "platform/QtSound.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace tsukikage {

struct QtSoundCommands::Player {
    // The output is declared first, so it is destroyed after the player that plays through it.
    QAudioOutput output;
    QMediaPlayer player;
};

QtSoundCommands::QtSoundCommands() = default;
QtSoundCommands::~QtSoundCommands() = default;

void QtSoundCommands::Play(const QString& path)
{
    if (path.isEmpty())
        return;
    // operator[] adds an empty slot for a new path, which the next lines fill.
    auto& slot = players_[path];
    if (!slot) {
        slot = std::make_unique<Player>();
        slot->player.setAudioOutput(&slot->output);
        slot->player.setSource(QUrl::fromLocalFile(path));
    }
    slot->player.play();
}

void QtSoundCommands::Close(const QString& path)
{
    const auto it = players_.find(path);
    if (it == players_.end())
        return;
    it->second->player.stop();
    players_.erase(it);
}

bool QtSoundCommands::IsOpen(const QString& path) const
{
    return players_.count(path) != 0;
}

const QMediaPlayer* QtSoundCommands::PlayerOf(const QString& path) const
{
    const auto it = players_.find(path);
    return it == players_.end() ? nullptr : &it->second->player;
}

} // namespace tsukikage
