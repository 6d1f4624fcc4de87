#pragma once

#include <QString>

namespace tsukikage {

class Client;

// The picture the server pushes to every client: its key in
// "freeOne/gazou.dat", the picture "freeOne/fl<key>.jpg". "no" means none;
// "siroji" clears the picture and makes every client join the match.

// SharedImageKeyTimer: polls the key, then shows what it announces.
void PollSharedImageKey(Client& c);

// SharedImageShowTimer: shows a newly announced picture.
void SharedImageTick(Client& c);

// Downloads and shows the picture of a key not shown yet (only for a player
// with a nickname, and not while the notice is open); "siroji" starts the
// join. A run that starts while another one is under way returns at once.
void ShowSharedImage(Client& c);

// The local file the picture is downloaded to: AppFolder + "/imgx.jpg".
QString SharedImageFile(const Client& c);

} // namespace tsukikage
