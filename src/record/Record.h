#pragma once

#include <QString>

namespace tsukikage {

class Client;
struct ClientOptions;

// The database of the player's own record: "record.sqlite" in the player's
// data folder, beside the client's other files of the player.
QString RecordDatabaseFile(const ClientOptions& options);

// From now on the client records every match it plays into that database.
void KeepRecord(Client& c);

// "成績": fills the record window from the database (the latest match, the
// history, the slow and troublesome cards) and shows it.
void OpenRecordWindow(Client& c);

// "CSVに書き出す": asks where, then writes the whole record there as CSV.
// False when nothing was written (cancelled, or the file could not be written:
// then the player is told).
bool ExportRecord(Client& c);

// The record window's close button.
void CloseRecordWindow(Client& c);

// A join starts: the record window closes and the main screen's "成績" goes,
// so that nothing of the record lies over the board (the screen states
// bring the button back when the screen is idle again).
void PutRecordAway(Client& c);

} // namespace tsukikage
