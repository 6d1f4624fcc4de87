// The results: rows built from the server's report, the list the player
// sees, and the results screen itself.
#include "core/Client.h"
#include "core/ReportRows.h"
#include "net/ServerTextCodec.h"
#include "results/Results.h"
#include "screens/MessageWindow.h"
#include "screens/ResultsWindow.h"
#include "screens/Widgets.h"
#include "support/Controls.h"
#include "support/ScriptedServer.h"
#include "support/TestClient.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <set>

using namespace tsukikage;
using namespace tsukikage::test;

// Qt Test runs each private slot as a test function; a slot ending in _data supplies rows to the
// slot of the same name, which reads them with QFETCH.
class ResultsTest : public QObject {
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void resultsScreen();
    void readOnlyFolderStillLists();
    void refreshKeepsTheLastGoodReport_data();
    void refreshKeepsTheLastGoodReport();
    void filledAtEveryActivation();
    void maskCoversTheKeyOnly();
};

void ResultsTest::rows_data()
{
    QTest::addColumn<QString>("report"); // decoded
    QTest::addColumn<QString>("player");
    QTest::addColumn<QStringList>("rows"); // as built, in the report's order
    QTest::addColumn<QStringList>("listed"); // as the list shows them, sorted

    // The suffix a row gets when its label matches the player's name; it is compared as part of
    // the row text.
    const QString mine = QStringLiteral(" あなた");
    // The key is 99 minus the count, so 07 gives 92; then come the label, two spaces, the count as
    // written and 枚.
    QTest::newRow("worked example") << QStringLiteral("v07あいう") << QString()
                                    << QStringList { QStringLiteral("92あいう  07枚") }
                                    << QStringList { QStringLiteral("92あいう  07枚") };
    QTest::newRow("own row marked") << QStringLiteral("v07あいう") << QStringLiteral("あいう")
                                    << QStringList { QStringLiteral("92あいう  07枚") + mine }
                                    << QStringList { QStringLiteral("92あいう  07枚") + mine };
    // Keys sort as strings, so the higher count's smaller key comes first: 12 gives 87, listed
    // before 92 from 07.
    QTest::newRow("text before the first v is ignored; best first")
        << QStringLiteral("x v07あいうv12かきく") << QString()
        << QStringList { QStringLiteral("92あいう  07枚"), QStringLiteral("87かきく  12枚") }
        << QStringList { QStringLiteral("87かきく  12枚"), QStringLiteral("92あいう  07枚") };
    QTest::newRow("no v, no rows") << QStringLiteral("x 07あいう") << QString() << QStringList {}
                                   << QStringList {};
    QTest::newRow("empty report") << QString() << QString() << QStringList {} << QStringList {};
    // The empty record between the two v's still yields a row, 99枚 with key 99, but the listing
    // drops it.
    QTest::newRow("empty record is too short to list")
        << QStringLiteral("vv00あ") << QString()
        << QStringList { QStringLiteral("99枚"), QStringLiteral("99あ  00枚") }
        << QStringList { QStringLiteral("99あ  00枚") };
    QTest::newRow("one-character record")
        << QStringLiteral("v5") << QString() << QStringList { QStringLiteral("94 5枚") }
        << QStringList { QStringLiteral("94 5枚") };
    // Count 99 gives key 0 with no leading zero; as a string "0" still sorts before "99".
    QTest::newRow("counts 00 and 99")
        << QStringLiteral("v00あいv99かき") << QString()
        << QStringList { QStringLiteral("99あい  00枚"), QStringLiteral("0かき  99枚") }
        << QStringList { QStringLiteral("0かき  99枚"), QStringLiteral("99あい  00枚") };
    // The second record いう has no digits where the count stands, so its key is 99 and those two
    // characters take the count's place.
    QTest::newRow("a v inside a label splits the record")
        << QStringLiteral("v05あvいう") << QString()
        << QStringList { QStringLiteral("94あ  05枚"), QStringLiteral("99  いう枚") }
        << QStringList { QStringLiteral("94あ  05枚"), QStringLiteral("99  いう枚") };
    // ReportRows keeps the comma; the listing, reading the rows as comma-separated fields, shows
    // only what follows it.
    QTest::newRow("a comma inside a label splits the row")
        << QStringLiteral("v05あ,いう") << QString() << QStringList { QStringLiteral("94あ,いう  05枚") }
        << QStringList { QStringLiteral("いう  05枚") };
    // Besides the quotes, the rest of the row after the quoted field, the count and 枚, is not
    // listed either.
    QTest::newRow("a quoted field loses its quotes")
        << QStringLiteral("v05あ,\"かきくけこ\"") << QString()
        << QStringList { QStringLiteral("94あ,\"かきくけこ\"  05枚") }
        << QStringList { QStringLiteral("かきくけこ") };
    // Equal keys fall back to the label's order, so か lists before さ.
    QTest::newRow("equal counts by label")
        << QStringLiteral("v03さv03か") << QString()
        << QStringList { QStringLiteral("96さ  03枚"), QStringLiteral("96か  03枚") }
        << QStringList { QStringLiteral("96か  03枚"), QStringLiteral("96さ  03枚") };
    // Marking is by containment: あ occurs in あいう and in さあ, not in かき.
    QTest::newRow("a name inside other labels marks them all")
        << QStringLiteral("v07あいうv02さあv01かき") << QStringLiteral("あ")
        << QStringList { QStringLiteral("92あいう  07枚") + mine, QStringLiteral("97さあ  02枚") + mine,
               QStringLiteral("98かき  01枚") }
        << QStringList { QStringLiteral("92あいう  07枚") + mine, QStringLiteral("97さあ  02枚") + mine,
               QStringLiteral("98かき  01枚") };
    // Once a label equals the name exactly, labels that merely contain it, such as Taro2, lose the
    // mark.
    QTest::newRow("a label that is the name is the player's alone")
        << QStringLiteral("v09Taro2v03Taro") << QStringLiteral("Taro")
        << QStringList { QStringLiteral("90Taro2  09枚"), QStringLiteral("96Taro  03枚") + mine }
        << QStringList { QStringLiteral("90Taro2  09枚"), QStringLiteral("96Taro  03枚") + mine };
    QTest::newRow("labels that hold more than the name, none exact: all of them")
        << QStringLiteral("v09Taro2（9）v03Taro（3）") << QStringLiteral("Taro")
        << QStringList { QStringLiteral("90Taro2（9）  09枚") + mine,
               QStringLiteral("96Taro（3）  03枚") + mine }
        << QStringList { QStringLiteral("90Taro2（9）  09枚") + mine,
               QStringLiteral("96Taro（3）  03枚") + mine };
    // Matching looks at the label only: 92 is the first row's key but is not in its label.
    QTest::newRow("a name of digits matches no key or count")
        << QStringLiteral("v07あいう") << QStringLiteral("92")
        << QStringList { QStringLiteral("92あいう  07枚") }
        << QStringList { QStringLiteral("92あいう  07枚") };
    QTest::newRow("an empty name is nobody's")
        << QStringLiteral("v07あいうv02さ") << QString()
        << QStringList { QStringLiteral("92あいう  07枚"), QStringLiteral("97さ  02枚") }
        << QStringList { QStringLiteral("92あいう  07枚"), QStringLiteral("97さ  02枚") };
}

// Checks two stages apart: ReportRows must give exactly the expected rows in report order, then
// the listing is built from those rows written back as a file.
void ResultsTest::rows()
{
    QFETCH(QString, report);
    QFETCH(QString, player);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, listed);
    const QStringList built = ReportRows(report, player);
    QCOMPARE(built, rows);

    // Writes the built rows as CRLF-terminated lines, the form ReportFileFields reads.
    QString file;
    for (const QString& row : built)
        file += row + QStringLiteral("\r\n");
    QStringList shown = ListedFields(ReportFileFields(file));
    // The widget keeps its own list sorted; std::sort gives the same order here so the comparison
    // does not depend on the widget.
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, listed);
}

// The screen: frameless, centred, its controls where designed; the list is
// fetched and rebuilt at every showing, the local file goes again.
void ResultsTest::resultsScreen()
{
    ScriptedServer server;
    // The server holds the report encoded; EncodeServerText turns the decoded text into the form
    // the client fetches and decodes.
    server.SetText("/report.txt", EncodeServerText(QStringLiteral("v05太郎v03相手A")).toStdString());
    QTemporaryDir folder;
    auto t = MakeTestClient({ .server = &server });
    Client& c = *t;
    c.session.AppFolder = folder.path();
    c.match.PlayerName = QStringLiteral("太郎");
    // A leftover local file with rows of its own; filling must not list them.
    QFile stale(LocalReportFile(c));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("stale,rows,from,before\r\n");
    stale.close();

    ResultsWindow& resultsWindow = c.window<ResultsWindow>();
    // Two rows: 太郎 with 05 gives key 94 and is marked as the player's, 相手A with 03 gives 96.
    FillResults(c);
    QCOMPARE(Control<QListWidget>(resultsWindow, "ResultsList")->count(), 2);
    QCOMPARE(Control<QListWidget>(resultsWindow, "ResultsList")->item(0)->text(),
        QStringLiteral("94太郎  05枚 あなた"));
    QCOMPARE(
        Control<QListWidget>(resultsWindow, "ResultsList")->item(1)->text(), QStringLiteral("96相手A  03枚"));
    // After filling, the local file no longer exists.
    QVERIFY(!QFile::exists(LocalReportFile(c)));

    // A second fill fetches the report again instead of reusing the first answer, so the old rows
    // are replaced.
    server.SetText("/report.txt", EncodeServerText(QStringLiteral("v09相手B")).toStdString());
    FillResults(c);
    QCOMPARE(Control<QListWidget>(resultsWindow, "ResultsList")->count(), 1);
    QCOMPARE(
        Control<QListWidget>(resultsWindow, "ResultsList")->item(0)->text(), QStringLiteral("90相手B  09枚"));
    QCOMPARE(server.CountOf("/report.txt"), 2);

    QVERIFY(resultsWindow.windowFlags() & Qt::FramelessWindowHint);
    // Sizes are written in twips and converted by Px and TwipRect, so the comparisons are made in
    // pixels.
    QCOMPARE(resultsWindow.size(), QSize(Px(8055), Px(7575)));
    // Centred on the 1920 by 1080 screen area.
    QCOMPARE(resultsWindow.geometry().center(), QRect(0, 0, 1920, 1080).center());
    QCOMPARE(resultsWindow.palette().color(QPalette::Window), QColor(255, 255, 192));
    QCOMPARE(
        Control<QListWidget>(resultsWindow, "ResultsList")->geometry(), TwipRect(1260, 1350, 5265, 5730));

    QVERIFY(Control<QLineEdit>(resultsWindow, "KeyMask")->text().isEmpty());
    QCOMPARE(Control<QLabel>(resultsWindow, "TitleLabel")->text(), QStringLiteral("ネット競技結果"));
    QCOMPARE(Control<QPushButton>(resultsWindow, "CloseButton")->text(), QStringLiteral("閉じる"));
    QVERIFY(Control<QListWidget>(resultsWindow, "ResultsList")->isSortingEnabled());
}

// A folder the local file cannot be written to still shows the list; an
// unreachable server shows an empty one at a new showing.
void ResultsTest::readOnlyFolderStillLists()
{
    ScriptedServer server;
    server.SetText("/report.txt", EncodeServerText(QStringLiteral("v05太郎")).toStdString());
    auto t = MakeTestClient({ .server = &server });
    Client& c = *t;
    // A folder that does not exist, so the local file cannot be written; the list must fill
    // without it.
    c.session.AppFolder = QStringLiteral("/nonexistent/tsukikage");
    c.match.PlayerName = QStringLiteral("太郎");
    FillResults(c);
    QCOMPARE(Control<QListWidget>(c.window<ResultsWindow>(), "ResultsList")->count(), 1);
    QCOMPARE(Control<QListWidget>(c.window<ResultsWindow>(), "ResultsList")->item(0)->text(),
        QStringLiteral("94太郎  05枚 あなた"));

    // With no answer and a new showing, the earlier row does not carry over: the list comes out
    // empty.
    server.SetUnresponsive(true);
    ShowResultsScreen(c);
    FillResults(c);
    QCOMPARE(Control<QListWidget>(c.window<ResultsWindow>(), "ResultsList")->count(), 0);
}

void ResultsTest::refreshKeepsTheLastGoodReport_data()
{
    QTest::addColumn<QString>("again"); // the report at the re-read; "-": no answer
    QTest::addColumn<bool>("newShowing"); // the re-read is a new showing after a match
    QTest::addColumn<QStringList>("listed");
    // The first report's rows as the sorted list shows them, expected to stay whenever a re-read
    // brings no row.
    const QStringList first { QStringLiteral("87かきく  12枚"), QStringLiteral("94太郎  05枚 あなた") };
    QTest::newRow("no answer: the rows stay") << QStringLiteral("-") << false << first;
    QTest::newRow("report emptied for the next match: the rows stay") << QString() << false << first;
    QTest::newRow("a report without records: the rows stay") << QStringLiteral("x 07") << false << first;
    QTest::newRow("a changed report replaces them")
        << QStringLiteral("v06太郎v12かきくv01さしす") << false
        << QStringList { QStringLiteral("87かきく  12枚"), QStringLiteral("93太郎  06枚 あなた"),
               QStringLiteral("98さしす  01枚") };
    // An unanswered fetch on a new showing clears the list rather than keeping the rows.
    QTest::newRow("a new showing starts from nothing") << QStringLiteral("-") << true << QStringList {};
}

// The window re-reads the report at every activation; a re-read that gets
// no row leaves the list the player is reading as it was. A new showing
// (the next match's) never shows the rows of the one before.
void ResultsTest::refreshKeepsTheLastGoodReport()
{
    QFETCH(QString, again);
    QFETCH(bool, newShowing);
    QFETCH(QStringList, listed);
    ScriptedServer server;
    server.SetText("/report.txt", EncodeServerText(QStringLiteral("v05太郎v12かきく")).toStdString());
    QTemporaryDir folder;
    auto t = MakeTestClient({ .server = &server });
    Client& c = *t;
    c.session.AppFolder = folder.path();
    c.match.PlayerName = QStringLiteral("太郎");
    // Shown before the first fill, so without newShowing the second fill is a re-read within the
    // same showing.
    ShowResultsScreen(c);
    FillResults(c);
    QListWidget& list = *Control<QListWidget>(c.window<ResultsWindow>(), "ResultsList");
    QCOMPARE(list.count(), 2);

    // "-" makes the server silent; any other value, empty included, becomes the report text.
    if (again == QLatin1String("-"))
        server.SetUnresponsive(true);
    else
        server.SetText("/report.txt", EncodeServerText(again).toStdString());
    // Hiding and showing again makes the re-read belong to a new showing.
    if (newShowing) {
        c.window<ResultsWindow>().hide();
        ShowResultsScreen(c);
    }
    FillResults(c);
    QStringList shown;
    for (int i = 0; i < list.count(); ++i)
        shown << list.item(i)->text();
    QCOMPARE(shown, listed);
    // The local file is gone in every row of the table, also when the old rows stay.
    QVERIFY(!QFile::exists(LocalReportFile(c)));
}

// The list is filled each time the window becomes the active window: when
// it shows, and when it gets the focus back from another window.
void ResultsTest::filledAtEveryActivation()
{
    ScriptedServer server;
    server.SetText("/report.txt", EncodeServerText(QStringLiteral("v05太郎")).toStdString());
    QTemporaryDir folder;
    auto t = MakeTestClient({ .server = &server });
    Client& c = *t;
    c.session.AppFolder = folder.path();
    c.match.PlayerName = QStringLiteral("太郎");
    ResultsWindow& window = c.window<ResultsWindow>();
    const QListWidget& list = *Control<QListWidget>(window, "ResultsList");
    const auto active = [&window] { return window.isActiveWindow(); };
    const auto notActive = [&window] { return !window.isActiveWindow(); };

    // Showing alone does not fill: the list stays empty until the window is active, which the fake
    // clock is run for, one second at most.
    window.show();
    QCOMPARE(list.count(), 0);
    QVERIFY(t.clock->RunUntil(active, std::chrono::seconds(1)));
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.item(0)->text(), QStringLiteral("94太郎  05枚 あなた"));

    // Another window takes the focus; the report changes meanwhile.
    server.SetText("/report.txt", EncodeServerText(QStringLiteral("v09相手B")).toStdString());
    c.window<MessageWindow>().ShowWindow();
    QVERIFY(t.clock->RunUntil(notActive, std::chrono::seconds(1)));
    // While the message window has the focus no fetch happens: the count stays at the first fetch.
    QCOMPARE(server.CountOf("/report.txt"), 1);
    c.window<MessageWindow>().HideWindow();
    // Regaining activation fetches again, and the changed report replaces the row.
    window.activateWindow();
    QVERIFY(t.clock->RunUntil(active, std::chrono::seconds(1)));
    QCOMPARE(server.CountOf("/report.txt"), 2);
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.item(0)->text(), QStringLiteral("90相手B  09枚"));
}

// KeyMask covers the sort key of every row and nothing of the name after it.
void ResultsTest::maskCoversTheKeyOnly()
{
    // No scripted server is given; rows are added by hand, so only the drawing is checked.
    auto t = MakeTestClient();
    ResultsWindow& resultsWindow = t->window<ResultsWindow>();
    resultsWindow.show();
    QListWidget& list = *Control<QListWidget>(resultsWindow, "ResultsList");
    const QString keyOnly = QStringLiteral("00");
    const QString row = QStringLiteral("00あいう  01枚");
    const QString lastKey = QStringLiteral("99"); // the third row, further down the mask
    // A key-only row, a full row and a key that sorts to the end of the list; each is later found
    // by its exact text.
    list.addItems({ keyOnly, row, lastKey });
    // Where a row lies in the window (the list keeps its rows sorted).
    const auto rowRect = [&list](const QString& text) {
        // visualItemRect is in viewport coordinates; adding the list's position in the window and
        // the viewport's offset in the list maps it onto the grabbed image.
        return list.visualItemRect(list.findItems(text, Qt::MatchExactly).front())
            .translated(list.geometry().topLeft() + list.viewport()->pos());
    };
    // The columns of a row's dark (text) pixels.
    const auto darkColumns = [](const QImage& image, const QRect& area) {
        // Collects the x of every pixel with gray below 128 in the area; the set keeps them
        // sorted, so begin and rbegin are the leftmost and rightmost.
        std::set<int> columns;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    columns.insert(x);
        return columns;
    };

    // The two grabs differ only by the mask, so dark columns can be compared between them.
    Control<QLineEdit>(resultsWindow, "KeyMask")->hide();
    const QImage bare = resultsWindow.grab().toImage();
    Control<QLineEdit>(resultsWindow, "KeyMask")->show();
    const QImage masked = resultsWindow.grab().toImage();

    const std::set<int> key = darkColumns(bare, rowRect(keyOnly));
    QVERIFY(!key.empty());
    const QRect mask = Control<QLineEdit>(resultsWindow, "KeyMask")->geometry();
    // The mask's horizontal span must hold every key column; on failure both ranges are printed.
    QVERIFY2(mask.left() <= *key.begin() && mask.right() >= *key.rbegin(),
        qPrintable(QStringLiteral("key %1..%2, mask %3..%4")
                       .arg(*key.begin())
                       .arg(*key.rbegin())
                       .arg(mask.left())
                       .arg(mask.right())));
    // With the mask shown no dark pixel remains in the key-only row, nor in the last row further
    // down.
    QVERIFY(darkColumns(masked, rowRect(keyOnly)).empty());
    QVERIFY(!darkColumns(bare, rowRect(lastKey)).empty());
    QVERIFY(darkColumns(masked, rowRect(lastKey)).empty());
    // Every pixel of the name (right of the key) still shows.
    std::set<int> name;
    // Dark columns right of the key's last column belong to the name and count.
    for (int x : darkColumns(bare, rowRect(row)))
        if (x > *key.rbegin())
            name.insert(x);
    QVERIFY(!name.empty());
    // The name must start right of the mask's edge, or the mask would hide part of it.
    QVERIFY2(*name.begin() > mask.right(),
        qPrintable(QStringLiteral("name from %1, mask to %2").arg(*name.begin()).arg(mask.right())));
    std::set<int> shown;
    for (int x : darkColumns(masked, rowRect(row)))
        shown.insert(x);
    // Every name column is still dark with the mask shown; std::includes needs both ranges sorted,
    // which the sets are.
    QVERIFY(std::includes(shown.begin(), shown.end(), name.begin(), name.end()));
}

TSUKIKAGE_TEST_MAIN_1080(ResultsTest)
#include "test_results.moc"
