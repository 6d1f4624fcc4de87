#pragma once

#include "app/StateFile.h"
#include "platform/Mounts.h"

#include <QString>

#include <vector>

namespace tsukikage {

class Client;

// The program's own folder: TSUKIKAGE_APP_FOLDER when set (tests and the
// local demo use a prepared installation folder), else the executable's.
QString ProgramFolder();

// True when the folder lies on a CD-ROM: the mount that holds it is an
// iso9660 or udf file system or an optical drive (/dev/sr*).
bool IsOnCdRom(const QString& folder, const std::vector<Mount>& mounts);

// The message shown when the state file cannot be used.
QString StateFileProblemMessage(const QString& path, StateFileError error);

// The whole start-up: shows the splash, loads the main screen (which may end
// the program), then hides the splash so the main screen comes up. False
// when the program was ended.
bool SplashLoad(Client& c);

// The main screen's load: state file, server configuration, the internet,
// CD-ROM and weekday checks, start time, notice and board layout. False when
// it ended the program (the message was shown, the splash hidden).
bool MainScreenLoad(Client& c);

// The splash lost the focus: the main screen comes up, full screen and
// topmost (only once the load has finished).
void ShowMainScreen(Client& c);

// The main screen became the active window.
void MainScreenActivated(Client& c);

} // namespace tsukikage
