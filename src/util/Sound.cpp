/*
 * Passes the playing and closing of sound files, keyed by path, to the client's sound player.
 */
#include "util/Sound.h"

#include "core/Client.h"

namespace tsukikage {

void PlaySoundFile(Client& c, const QString& path)
{
    c.sounds().Play(path);
}

void CloseSoundFile(Client& c, const QString& path)
{
    c.sounds().Close(path);
}

} // namespace tsukikage
