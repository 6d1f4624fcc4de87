#pragma once

#include <QString>

namespace tsukikage {

class Client;

// Plays a local audio file in the background, opened under its own path.
void PlaySoundFile(Client& c, const QString& path);

// Releases the file an earlier PlaySoundFile opened; a path that is not open
// (the empty one included) is ignored.
void CloseSoundFile(Client& c, const QString& path);

} // namespace tsukikage
