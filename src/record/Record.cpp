/*
 * Connects the client to the player's SQLite record: it picks the database path, attaches a
 * SqliteMatchRecorder, loads the record window, exports CSV and hides the record when a join
 * starts. Each RecordReader lives only inside its own block, ending before the window is shown or
 * the file is written.
 */
#include "record/Record.h"

#include "core/Client.h"
#include "record/MatchRecord.h"
#include "record/RecordQueries.h"
#include "record/RecordWindow.h"
#include "screens/MainWindow.h"
#include "screens/ScreenStates.h"
#include "screens/Widgets.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace tsukikage {

QString RecordDatabaseFile(const ClientOptions& options)
{
    // An empty userDataFolder falls back to Qt's per-application local data folder.
    const QString folder = options.userDataFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        : options.userDataFolder;
    return QDir(folder).filePath(QStringLiteral("record.sqlite"));
}

void KeepRecord(Client& c)
{
    c.SetRecorder(std::make_unique<SqliteMatchRecorder>(RecordDatabaseFile(c.options())));
}

void OpenRecordWindow(Client& c)
{
    RecordWindow::Contents contents;
    {
        const RecordReader record(c.recorder().DatabaseFile());
        // With no match recorded, the match, history and title stay empty, yet the slowest and
        // troublesome cards are still read.
        if (const auto latest = record.LatestMatch()) {
            contents.match = record.Cards(*latest);
            contents.history = record.Matches();
            if (!contents.history.empty()) {
                const RecordedMatch& last = contents.history.back();
                contents.matchTitle = last.date + QLatin1Char(' ') + last.startTime;
            }
        }
        contents.slowest = record.SlowestCards();
        contents.trouble = record.TroubleCards();
    }
    RecordWindow& window = c.window<RecordWindow>();
    window.Show(contents);
    window.show();
    BringToFront(&window);
}

bool ExportRecord(Client& c)
{
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(QStringLiteral("tsukikage-record.csv"));
    const QString path = c.dialogs().AskSaveFile(
        QStringLiteral("成績をCSVに書き出す"), suggested, QStringLiteral("CSV (*.csv)"));
    // An empty path is a cancelled dialog: nothing is written and the player is not told.
    if (path.isEmpty())
        return false;
    QString csv;
    {
        const RecordReader record(c.recorder().DatabaseFile());
        csv = record.Csv();
    }
    QSaveFile file(path);
    // With a byte order mark, so that spreadsheet programs read it as UTF-8.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + csv.toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open, short write or commit leaves any existing file at path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        c.dialogs().ShowMessage(
            QStringLiteral("「%1」に書き出せませんでした。").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

void CloseRecordWindow(Client& c)
{
    if (c.HasWindow<RecordWindow>())
        c.window<RecordWindow>().hide();
}

void PutRecordAway(Client& c)
{
    CloseRecordWindow(c);
    // Without a main window only the record window is hidden.
    if (c.HasWindow<MainWindow>())
        ApplyScreenState(c, kRecordPutAway);
}

} // namespace tsukikage
