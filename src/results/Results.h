#pragma once

#include <QString>

namespace tsukikage {

class Client;

// The local copy of the rows: AppFolder + "/report.txt".
QString LocalReportFile(const Client& c);

// The match has ended: the main screen gives way to the results screen,
// which fills its list as it becomes active.
void ShowResultsScreen(Client& c);

// The results window became active (each time, not only when the match
// shows it): fetches "report.txt", decodes it, writes the rows to the local
// report file, reads them back into the list and deletes the file. A folder
// where the file cannot be written (a read-only installation) still gets the
// list. A re-read that yields no row while rows are shown leaves them as
// they are: the last good report stays in view.
void FillResults(Client& c);

// "閉じる": back to the idle main screen.
void CloseResults(Client& c);

} // namespace tsukikage
