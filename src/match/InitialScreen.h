#pragma once

#include <QString>

namespace tsukikage {

class Client;

// The schedule's answer as read becomes the start time the client goes by
// (and says whether the server is "Not in service"); the main screen's
// start time box shows it.
void SetStartTime(Client& c, const QString& asRead);

// "初期画面へ", and the end of a timed-out match: back to the initial screen
// with the group's notice; the start time is fetched again as written.
void ReturnToInitialScreen(Client& c);

} // namespace tsukikage
