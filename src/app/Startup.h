#pragma once

#include "core/StateFile.h"

#include <QString>

namespace tsukikage {

class Client;

// The client's own folder: the one the options name; else the executable's
// folder when it holds the state file; else the player's data folder
// (~/.local/share/tsukikage), where an installed client finds its kit.
QString ProgramFolder(const Client& c);

// The message shown when no folder was named and the kit is not in place:
// where to put the group's kit.
QString MissingKitMessage(const QString& folder);

// The message shown when the state file cannot be used.
QString StateFileProblemMessage(const QString& path, StateFileError error);

// The whole start-up: shows the splash, loads the main screen (which may end
// the program), then hides the splash so the main screen comes up. False
// when the program was ended.
bool SplashLoad(Client& c);

// The main screen's load, in its steps below. False when it ended the
// program (the message was shown, the splash hidden).
bool MainScreenLoad(Client& c);

// The steps of the load, in this order; each false ends the program.

// The client's folder (AppFolder); without a named folder it must hold the
// state file.
bool FindInstallation(Client& c);
// The player's nickname record from the state file; an unregistered file gets
// the marker written and the registration prompt shown.
bool LoadNicknameRecord(Client& c);
// Server root and group key from the state file, the group's weekdays and
// session label from the server.
bool LoadGroupSettings(Client& c);
// Today's date (the internet check), not from a CD-ROM, one of the group's days.
bool CheckMayRun(Client& c);
// Start time, notice, the board laid out for the screen, the idle screen.
void ShowIdleMainScreen(Client& c);

} // namespace tsukikage
