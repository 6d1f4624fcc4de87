#include "results/Results.h"

#include "core/Client.h"
#include "core/ReportRows.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/ResultsWindow.h"
#include "screens/ScreenStates.h"
#include "screens/Widgets.h"

#include <QFile>

namespace tsukikage {

namespace {

// Writes the rows as the local file holds them (code page 932, CR LF) and
// reads the file back; the text in memory when the file cannot be used.
QString ThroughLocalFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return text;
    const QByteArray bytes = ToCodePage932(text);
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    if (!written)
        return text;
    if (!file.open(QIODevice::ReadOnly))
        return text;
    const QString readBack = FromCodePage932(file.readAll());
    file.close();
    return readBack;
}

} // namespace

QString LocalReportFile(const Client& c)
{
    return c.session.AppFolder + QStringLiteral("/report.txt");
}

void ShowResultsScreen(Client& c)
{
    c.window<MainWindow>().hide();
    ResultsWindow& results = c.window<ResultsWindow>();
    // A new showing starts from nothing: an earlier match's rows never stand
    // in for this one's.
    results.ClearRows();
    results.show();
    BringToFront(&results);
}

void FillResults(Client& c)
{
    const QString report = DecodeServerText(FetchReport(c).value_or(QString()));
    const QStringList rows = ReportRows(report, c.match.PlayerName);
    ResultsWindow& window = c.window<ResultsWindow>();
    // A re-read that brings no row (no answer, or the report already gone
    // for the next match) keeps the last good rows the player is reading.
    if (rows.isEmpty() && window.RowCount() > 0)
        return;
    if (const auto standing = OwnStanding(report, c.match.PlayerName))
        c.recorder().Results(standing->ownTakes, standing->rank, standing->players);

    QString text;
    for (const QString& row : rows)
        text += row + QStringLiteral("\r\n");
    const QString path = LocalReportFile(c);
    const QString readBack = ThroughLocalFile(path, text);

    window.SetRows(ListedFields(ReportFileFields(readBack)));
    QFile::remove(path); // a file that cannot be deleted is overwritten next time
}

void CloseResults(Client& c)
{
    c.match.MatchPhase = Phase::Initial;
    ApplyScreenState(c, kAfterResults);
    c.window<ResultsWindow>().hide();
    ShowMainScreen(c);
}

} // namespace tsukikage
