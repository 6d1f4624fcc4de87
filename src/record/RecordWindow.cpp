#include "record/RecordWindow.h"

#include "screens/Widgets.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace tsukikage {

namespace {

// The history charts show at most this many of the latest matches.
constexpr size_t kHistoryShown = 30;

QFont ChartFont(double points, bool bold = false)
{
    return DesignFont(QString::fromUtf8(kGothic), points, bold);
}

QChart* NewChart(const QString& title)
{
    auto* chart = new QChart();
    chart->setTitle(title);
    chart->setTitleFont(ChartFont(11, true));
    chart->legend()->setFont(ChartFont(9));
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

QBarCategoryAxis* CategoryAxis(const QStringList& categories, const QString& title)
{
    auto* axis = new QBarCategoryAxis();
    axis->append(categories);
    axis->setTitleText(title);
    axis->setTitleFont(ChartFont(9));
    axis->setLabelsFont(ChartFont(8));
    return axis;
}

QValueAxis* ValueAxis(double top, const QString& title)
{
    auto* axis = new QValueAxis();
    axis->setRange(0, top > 0 ? top * 1.1 : 1);
    axis->applyNiceNumbers(); // round steps: 0, 500, 1000 ... rather than 0, 1921, 3843 ...
    axis->setTitleText(title);
    axis->setTitleFont(ChartFont(9));
    axis->setLabelsFont(ChartFont(8));
    axis->setLabelFormat(QStringLiteral("%d"));
    return axis;
}

// The bar of a card: its reaction time, or for a card the player never
// claimed the time until it left the board.
double BarValue(const RecordedCard& card)
{
    return card.reactionMs.value_or(card.endedAfterMs);
}

QChart* MatchChartOf(const RecordWindow::Contents& contents)
{
    QChart* chart = NewChart(
        QStringLiteral("この試合の反応時間（取れなかった札は札が終わるまで）　") + contents.matchTitle);
    auto* own = new QBarSet(QStringLiteral("自分が取った"));
    auto* other = new QBarSet(QStringLiteral("他の人が取った"));
    auto* nobody = new QBarSet(QStringLiteral("誰も取らなかった"));
    own->setColor(OutcomeColour(QStringLiteral("own")));
    other->setColor(OutcomeColour(QStringLiteral("other")));
    nobody->setColor(OutcomeColour(QStringLiteral("nobody")));
    auto* faults = new QScatterSeries();
    faults->setName(QStringLiteral("お手つき"));
    faults->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    faults->setMarkerSize(9);
    faults->setColor(QColor(0, 0, 0));
    faults->setBorderColor(QColor(255, 220, 0));
    QStringList categories;
    double top = 0;
    for (size_t i = 0; i < contents.match.size(); ++i) {
        const RecordedCard& card = contents.match[i];
        // A reaction counted from the card's start (no reading sound) is marked.
        categories << QString::number(card.ordinal)
                + (card.reactionMs && !card.fromReading ? QStringLiteral("*") : QString());
        const double value = std::max(0.0, BarValue(card));
        top = std::max(top, value);
        own->append(card.outcome == QLatin1String("own") ? value : 0);
        other->append(card.outcome == QLatin1String("other") ? value : 0);
        nobody->append(card.outcome == QLatin1String("nobody") ? value : 0);
    }
    for (size_t i = 0; i < contents.match.size(); ++i)
        if (contents.match[i].faults > 0)
            faults->append(double(i), std::max(0.0, BarValue(contents.match[i])) + top * 0.04);
    auto* bars = new QStackedBarSeries();
    bars->append(own);
    bars->append(other);
    bars->append(nobody);
    bars->setBarWidth(0.8);
    chart->addSeries(bars);
    chart->addSeries(faults);
    auto* x = CategoryAxis(categories, QStringLiteral("読み順（* は札が出てからの時間）"));
    auto* y = ValueAxis(top, QStringLiteral("反応時間（ミリ秒）"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
    chart->legend()->setAlignment(Qt::AlignRight);
    return chart;
}

// The latest matches of the history, each named by its place and date.
QStringList HistoryCategories(const std::vector<RecordedMatch>& shown)
{
    QStringList categories;
    for (size_t i = 0; i < shown.size(); ++i)
        categories << QStringLiteral("%1\n%2").arg(i + 1).arg(shown[i].date.mid(5));
    return categories;
}

QChart* ReactionHistoryOf(const std::vector<RecordedMatch>& shown)
{
    QChart* chart = NewChart(QStringLiteral("試合ごとの反応時間（中央値）"));
    auto* line = new QLineSeries();
    line->setName(QStringLiteral("中央値"));
    line->setPointsVisible(true);
    double top = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i].medianReactionMs) {
            line->append(double(i), *shown[i].medianReactionMs);
            top = std::max(top, *shown[i].medianReactionMs);
        }
    chart->addSeries(line);
    auto* x = CategoryAxis(HistoryCategories(shown), QStringLiteral("試合（日付）"));
    auto* y = ValueAxis(top, QStringLiteral("反応時間（ミリ秒）"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    line->attachAxis(x);
    line->attachAxis(y);
    chart->legend()->hide();
    return chart;
}

QChart* TakesHistoryOf(const std::vector<RecordedMatch>& shown)
{
    QChart* chart = NewChart(QStringLiteral("試合ごとの取り札"));
    auto* takes = new QBarSet(QStringLiteral("取り札"));
    takes->setColor(OutcomeColour(QStringLiteral("own")));
    double top = 0;
    for (const RecordedMatch& match : shown) {
        takes->append(match.ownTakes);
        top = std::max(top, double(match.ownTakes));
    }
    auto* bars = new QBarSeries();
    bars->append(takes);
    chart->addSeries(bars);
    auto* x = CategoryAxis(HistoryCategories(shown), QStringLiteral("試合（日付）"));
    auto* y = ValueAxis(std::max(top, 5.0), QStringLiteral("取り札（枚）"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    chart->legend()->hide();
    return chart;
}

QChartView* NewChartView(QWidget* parent, const char* name)
{
    auto* view = Named(new QChartView(parent), name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(160);
    return view;
}

QLabel* Heading(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ChartFont(11, true));
    return label;
}

// Swaps the chart a view shows; the view owns the new one, the old one goes.
void SetChart(QChartView* view, QChart* chart)
{
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

} // namespace

QColor OutcomeColour(const QString& outcome)
{
    if (outcome == QLatin1String("own"))
        return QColor(200, 40, 40);
    if (outcome == QLatin1String("other"))
        return QColor(60, 100, 170);
    return QColor(170, 170, 170);
}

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
    MatchChart = NewChartView(this, "MatchChart");
    ReactionHistoryChart = NewChartView(this, "ReactionHistoryChart");
    TakesHistoryChart = NewChartView(this, "TakesHistoryChart");
    SlowestCardsList = Named(new QListWidget(this), "SlowestCardsList");
    SlowestCardsList->setFont(ChartFont(10.5));
    TroubleCardsList = Named(new QListWidget(this), "TroubleCardsList");
    TroubleCardsList->setFont(ChartFont(10.5));
    SlowestCardsList->setAccessibleName(QStringLiteral("遅い札"));
    TroubleCardsList->setAccessibleName(QStringLiteral("取られた札・お手つきの札"));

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
        size = size.boundedTo(area.size() * 0.95);
        resize(size);
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    } else {
        resize(size);
    }
    Show({});
}

RecordWindow::~RecordWindow() = default;

void RecordWindow::Show(const Contents& contents)
{
    SetChart(MatchChart, MatchChartOf(contents));
    const size_t skip = contents.history.size() > kHistoryShown ? contents.history.size() - kHistoryShown : 0;
    const std::vector<RecordedMatch> shown(contents.history.begin() + skip, contents.history.end());
    SetChart(ReactionHistoryChart, ReactionHistoryOf(shown));
    SetChart(TakesHistoryChart, TakesHistoryOf(shown));

    SlowestCardsList->clear();
    for (size_t i = 0; i < contents.slowest.size(); ++i) {
        const SlowCard& slow = contents.slowest[i];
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
