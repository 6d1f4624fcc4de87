/*
 * Builds the record window from a Contents value: a stacked bar chart of one match card by card,
 * two charts of the latest matches' median reaction and takes, and numbered lists of slow and
 * troublesome cards. The constructor lays out the widgets, sizes and centres the window, and shows
 * empty contents. Each Show call converts the contents into RecordChart::Contents through the
 * helpers here and refills both lists. The two buttons only emit CsvPressed and ClosePressed, so
 * export and closing belong to whatever connects them.
 */
#include "record/RecordWindow.h"

#include "record/RecordChart.h"
#include "screens/Widgets.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tsukikage {

namespace {

// The history charts show at most this many of the latest matches.
constexpr size_t kHistoryShown = 30;

QFont ChartFont(double points, bool bold = false)
{
    return DesignFont(QString::fromUtf8(kGothic), points, bold);
}

// The bar of a card: its reaction time, or for a card the player never
// claimed the time until it left the board.
double BarValue(const RecordedCard& card)
{
    return card.reactionMs.value_or(card.endedAfterMs);
}

RecordChart::Contents MatchChartOf(const RecordWindow::Contents& contents)
{
    RecordChart::Contents chart;
    chart.title
        = QStringLiteral("この試合の反応時間（取れなかった札は札が終わるまで）　") + contents.matchTitle;
    chart.categoryAxisTitle = QStringLiteral("読み順（* は札が出てからの時間）");
    chart.valueAxisTitle = QStringLiteral("反応時間（ミリ秒）");
    chart.stackBars = true;
    chart.showLegend = true;
    // One bar per card, in the series of its outcome.
    ChartSeries own { QStringLiteral("自分が取った"), ChartSeries::Kind::Bars,
        OutcomeColour(QStringLiteral("own")), {}, {} };
    ChartSeries other { QStringLiteral("他の人が取った"), ChartSeries::Kind::Bars,
        OutcomeColour(QStringLiteral("other")), {}, {} };
    ChartSeries nobody { QStringLiteral("誰も取らなかった"), ChartSeries::Kind::Bars,
        OutcomeColour(QStringLiteral("nobody")), {}, {} };
    ChartSeries faults { QStringLiteral("お手つき"), ChartSeries::Kind::Markers, QColor(0, 0, 0),
        QColor(255, 220, 0), {} };
    // top is the tallest bar, floored at 0, and only sets how high fault markers sit. With a
    // tallest bar of 1500 ms, each marker sits 60 ms above its own bar.
    double top = 0;
    for (const RecordedCard& card : contents.match)
        top = std::max(top, std::max(0.0, BarValue(card)));
    for (const RecordedCard& card : contents.match) {
        // A reaction counted from the card's start (no reading sound) is marked.
        chart.categories << QString::number(card.ordinal)
                + (card.reactionMs && !card.fromReading ? QStringLiteral("*") : QString());
        // Negative values are drawn as 0.
        const double value = std::max(0.0, BarValue(card));
        // Each card adds exactly one entry to every series, keeping them aligned with the
        // categories. Only the series of its outcome gets the value, so each stacked bar is one
        // coloured segment. An outcome outside the three names gets no bar.
        const auto in = [&](const char* outcome) {
            return card.outcome == QLatin1String(outcome) ? std::optional<double>(value) : std::nullopt;
        };
        own.values.push_back(in("own"));
        other.values.push_back(in("other"));
        nobody.values.push_back(in("nobody"));
        // A fault is marked just above its card's bar.
        faults.values.push_back(card.faults > 0 ? std::optional<double>(value + top * 0.04) : std::nullopt);
    }
    chart.series = { own, other, nobody, faults };
    return chart;
}

// The latest matches of the history, each named by its place and date.
QStringList HistoryCategories(const std::vector<RecordedMatch>& shown)
{
    QStringList categories;
    // Matches are numbered from 1, with the date text minus its first five characters on a second
    // line.
    for (size_t i = 0; i < shown.size(); ++i)
        categories << QStringLiteral("%1\n%2").arg(i + 1).arg(shown[i].date.mid(5));
    return categories;
}

RecordChart::Contents ReactionHistoryOf(const std::vector<RecordedMatch>& shown)
{
    RecordChart::Contents chart;
    chart.title = QStringLiteral("試合ごとの反応時間（中央値）");
    chart.categories = HistoryCategories(shown);
    chart.categoryAxisTitle = QStringLiteral("試合（日付）");
    chart.valueAxisTitle = QStringLiteral("反応時間（ミリ秒）");
    ChartSeries line { QStringLiteral("中央値"), ChartSeries::Kind::Line, QColor(60, 100, 170), {}, {} };
    // A match with no median leaves a gap in the line.
    for (const RecordedMatch& match : shown)
        line.values.push_back(match.medianReactionMs);
    chart.series = { line };
    return chart;
}

RecordChart::Contents TakesHistoryOf(const std::vector<RecordedMatch>& shown)
{
    RecordChart::Contents chart;
    chart.title = QStringLiteral("試合ごとの取り札");
    chart.categories = HistoryCategories(shown);
    chart.categoryAxisTitle = QStringLiteral("試合（日付）");
    chart.valueAxisTitle = QStringLiteral("取り札（枚）");
    chart.minimumTop = 5;
    ChartSeries takes { QStringLiteral("取り札"), ChartSeries::Kind::Bars,
        OutcomeColour(QStringLiteral("own")), {}, {} };
    for (const RecordedMatch& match : shown)
        takes.values.push_back(double(match.ownTakes));
    chart.series = { takes };
    return chart;
}

RecordChart* NewChart(QWidget* parent, const char* name)
{
    auto* chart = Named(new RecordChart(parent), name);
    // Each chart stays at least 160 pixels high whatever height the grid's stretch would give it.
    chart->setMinimumHeight(160);
    return chart;
}

QLabel* Heading(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ChartFont(11, true));
    return label;
}

} // namespace

QColor OutcomeColour(const QString& outcome)
{
    // Own is red, other blue, and nobody or any unknown outcome falls to grey.
    if (outcome == QLatin1String("own"))
        return QColor(200, 40, 40);
    if (outcome == QLatin1String("other"))
        return QColor(60, 100, 170);
    return QColor(170, 170, 170);
}

// With no parent and the Qt::Window flag, the record window is its own top-level window.
RecordWindow::RecordWindow()
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("RecordWindow"));
    setWindowTitle(QStringLiteral("成績"));
    // Above the main screen, which stays on top of other windows.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    SetBackground(this, kLightYellow);

    TitleLabel = Named(new QLabel(QStringLiteral("成績"), this), "TitleLabel");
    TitleLabel->setFont(ChartFont(18, true));
    CsvButton = Named(new QPushButton(QStringLiteral("CSVに書き出す"), this), "CsvButton");
    CsvButton->setFont(ChartFont(10.5));
    CloseButton = Named(new QPushButton(QStringLiteral("閉じる"), this), "CloseButton");
    CloseButton->setFont(ChartFont(10.5));
    MatchChart = NewChart(this, "MatchChart");
    ReactionHistoryChart = NewChart(this, "ReactionHistoryChart");
    TakesHistoryChart = NewChart(this, "TakesHistoryChart");
    SlowestCardsList = Named(new QListWidget(this), "SlowestCardsList");
    SlowestCardsList->setFont(ChartFont(10.5));
    TroubleCardsList = Named(new QListWidget(this), "TroubleCardsList");
    TroubleCardsList->setFont(ChartFont(10.5));
    SlowestCardsList->setAccessibleName(QStringLiteral("遅い札"));
    TroubleCardsList->setAccessibleName(QStringLiteral("取られた札・お手つきの札"));

    connect(CsvButton, &QPushButton::clicked, this, &RecordWindow::CsvPressed);
    connect(CloseButton, &QPushButton::clicked, this, &RecordWindow::ClosePressed);

    auto* top = new QHBoxLayout();
    top->addWidget(TitleLabel);
    top->addStretch(1);
    top->addWidget(CsvButton);
    top->addWidget(CloseButton);

    auto* slowColumn = new QVBoxLayout();
    slowColumn->addWidget(Heading(this, QStringLiteral("遅い札（直近%1試合の中央値）").arg(kRecentMatches)));
    slowColumn->addWidget(SlowestCardsList);
    auto* troubleColumn = new QVBoxLayout();
    troubleColumn->addWidget(Heading(this, QStringLiteral("取られた・お手つきの多い札")));
    troubleColumn->addWidget(TroubleCardsList);

    // The title bar spans all four columns. The two history charts and the two lists each take
    // half a row, and rows 1 to 3 share spare height 5:4:3.
    auto* grid = new QGridLayout(this);
    grid->addLayout(top, 0, 0, 1, 4);
    grid->addWidget(MatchChart, 1, 0, 1, 4);
    grid->addWidget(ReactionHistoryChart, 2, 0, 1, 2);
    grid->addWidget(TakesHistoryChart, 2, 2, 1, 2);
    grid->addLayout(slowColumn, 3, 0, 1, 2);
    grid->addLayout(troubleColumn, 3, 2, 1, 2);
    grid->setRowStretch(1, 5);
    grid->setRowStretch(2, 4);
    grid->setRowStretch(3, 3);

    // As large as the screen allows, up to 1400 x 960.
    QSize size(1400, 960);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Capped at 95% of the available area: on a 1280 x 800 area the window becomes 1216 x 760.
        size = size.boundedTo(area.size() * 0.95);
        resize(size);
        // Centring uses width() and height() after resize, which can exceed size when the widget's
        // minimum size is larger.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    } else {
        resize(size);
    }
    // Starts from empty contents so every chart and list has data before the first real Show.
    Show({});
}

RecordWindow::~RecordWindow() = default;

void RecordWindow::Show(const Contents& contents)
{
    MatchChart->SetContents(MatchChartOf(contents));
    // Keeps the latest kHistoryShown matches of the oldest-first history. A history of 45 skips
    // the first 15; 30 or fewer skips none.
    const size_t skip = contents.history.size() > kHistoryShown ? contents.history.size() - kHistoryShown : 0;
    const std::vector<RecordedMatch> shown(contents.history.begin() + skip, contents.history.end());
    ReactionHistoryChart->SetContents(ReactionHistoryOf(shown));
    TakesHistoryChart->SetContents(TakesHistoryOf(shown));

    // Both lists are cleared first, so a repeated Show replaces the items rather than appending.
    SlowestCardsList->clear();
    for (size_t i = 0; i < contents.slowest.size(); ++i) {
        const SlowCard& slow = contents.slowest[i];
        // Numbered from 1 in the order given, with the median rounded to whole milliseconds.
        SlowestCardsList->addItem(QStringLiteral("%1.　札 %2　　%3 ミリ秒（%4回）")
                                      .arg(i + 1)
                                      .arg(slow.card)
                                      .arg(qRound(slow.medianMs))
                                      .arg(slow.samples));
    }
    TroubleCardsList->clear();
    for (const TroubleCard& card : contents.trouble)
        TroubleCardsList->addItem(QStringLiteral("札 %1　　取られた %2回　お手つき %3回")
                                      .arg(card.card)
                                      .arg(card.lost)
                                      .arg(card.faults));
}

} // namespace tsukikage
