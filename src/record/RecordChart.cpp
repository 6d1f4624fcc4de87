/*
 * Paints the record window's charts with QPainter from a Contents value. SetContents stores the
 * data and schedules a repaint; paintEvent derives the value axis (Highest, then Step through
 * NiceStep, then Top) and a Layout of title, plot and legend from the widget's current size, and
 * asks ItemRect where each bar, line point and marker goes. Nothing is cached: each of these
 * recomputes from contents_ and the size, so the public ItemRect gives the geometry a paint at
 * that size uses.
 */
#include "record/RecordChart.h"

#include "screens/Widgets.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tsukikage {

namespace {

constexpr double kMargin = 6;
constexpr double kTickLength = 4;
constexpr double kMarkerSize = 9;
const QColor kAxisColour(90, 90, 90);
const QColor kGridColour(225, 225, 225);
const QColor kTextColour(30, 30, 30);

QFont ChartFont(double points, bool bold = false)
{
    return DesignFont(QString::fromUtf8(kGothic), points, bold);
}

QString AxisLabel(double value)
{
    return QString::number(qRound64(value));
}

bool IsBars(const ChartSeries& series)
{
    return series.kind == ChartSeries::Kind::Bars;
}

} // namespace

double NiceStep(double top, int ticks)
{
    // A top that is zero, negative or NaN, or fewer than one tick, gives a step of 1.
    if (!(top > 0) || ticks < 1)
        return 1;
    const double raw = top / ticks;
    // power is the largest power of ten not above raw; e.g. top 57.2 with 5 ticks gives raw 11.44
    // and power 10, and the loop returns 20, the first of 10, 20, 50 and 100 not below raw.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : { 1.0, 2.0, 5.0, 10.0 }) {
        if (raw <= factor * power)
            return factor * power;
    }
    return 10 * power;
}

RecordChart::RecordChart(QWidget* parent)
    : QWidget(parent)
    , titleFont_(ChartFont(11, true))
    , labelFont_(ChartFont(8))
    , axisTitleFont_(ChartFont(9))
{
    // A filled white Window palette gives the chart a white background whatever the widget style.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

void RecordChart::SetContents(Contents contents)
{
    contents_ = std::move(contents);
    update();
}

double RecordChart::Highest() const
{
    // The highest bar (stacked bars add up), line point or marker.
    double highest = contents_.minimumTop;
    const size_t count = static_cast<size_t>(contents_.categories.size());
    for (size_t i = 0; i < count; ++i) {
        double stacked = 0;
        for (const ChartSeries& series : contents_.series) {
            // Missing values and categories past the end of a short series add nothing.
            if (i >= series.values.size() || !series.values[i])
                continue;
            // Negative values count as 0, as ItemRect also draws them.
            const double value = std::max(0.0, *series.values[i]);
            // Stacked bars of one category add up, e.g. 3 and 4 give 7; lines, markers and
            // side-by-side bars count one by one.
            if (IsBars(series) && contents_.stackBars)
                stacked += value;
            else
                highest = std::max(highest, value);
        }
        highest = std::max(highest, stacked);
    }
    return highest;
}

double RecordChart::Step() const
{
    // A tenth of room above the highest item, in about five steps.
    const double highest = Highest();
    // e.g. highest 52: 57.2 over 5 ticks gives step 20; with nothing above 0 the step is 1.
    return highest > 0 ? NiceStep(highest * 1.1, 5) : 1;
}

double RecordChart::Top() const
{
    const double step = Step();
    // Rounds the padded highest up to a whole number of steps, e.g. ceil(57.2 / 20) × 20 = 60; the
    // max keeps the top at one step at least, so highest 0 gives top 1.
    return std::max(step, std::ceil(Highest() * 1.1 / step) * step);
}

QSize RecordChart::minimumSizeHint() const
{
    return { 240, 160 };
}

RecordChart::Layout RecordChart::ComputeLayout() const
{
    const QFontMetricsF titleMetrics(titleFont_);
    const QFontMetricsF labelMetrics(labelFont_);
    const QFontMetricsF axisMetrics(axisTitleFont_);
    const QRectF all = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    Layout layout;
    layout.title = QRectF(all.left(), all.top(), all.width(), titleMetrics.height() * 1.3);

    double legendWidth = 0;
    if (contents_.showLegend) {
        for (const ChartSeries& series : contents_.series)
            legendWidth = std::max(legendWidth, labelMetrics.horizontalAdvance(series.name));
        // The legend needs the widest series name, the swatch and three margins.
        legendWidth += kMarkerSize + 3 * kMargin;
    }
    int labelLines = 1;
    for (const QString& category : contents_.categories)
        labelLines = std::max(labelLines, static_cast<int>(category.count(QLatin1Char('\n'))) + 1);
    const double valueLabelWidth = std::max(labelMetrics.horizontalAdvance(AxisLabel(Top())),
        labelMetrics.horizontalAdvance(QStringLiteral("0")));
    // Left of the plot: the rotated axis title, a margin, the value labels, the tick and a 2-pixel
    // gap; the bottom stacks the category title, a margin, the label lines, the tick and 2 pixels.
    const double left = all.left() + axisMetrics.height() + kMargin + valueLabelWidth + kTickLength + 2;
    const double bottom = all.bottom() - axisMetrics.height() - kMargin - labelLines * labelMetrics.height()
        - kTickLength - 2;
    const double right = all.right() - legendWidth;
    layout.plot = QRectF(QPointF(left, layout.title.bottom() + kMargin), QPointF(right, bottom));
    if (contents_.showLegend)
        layout.legend
            = QRectF(right + kMargin, layout.plot.top(), legendWidth - kMargin, layout.plot.height());
    return layout;
}

double RecordChart::CategoryWidth(const QRectF& plot) const
{
    // At least one category, so an empty chart divides by 1; e.g. a 440-pixel plot over 44 cards
    // gives 10 pixels each.
    const auto count = std::max<qsizetype>(1, contents_.categories.size());
    return plot.width() / static_cast<double>(count);
}

double RecordChart::YOf(const QRectF& plot, double value) const
{
    // Values above Top pin to the plot's top edge and negatives to its bottom; e.g. 30 of 60 in a
    // plot from 100 to 200 gives 150.
    return plot.bottom() - plot.height() * std::clamp(value / Top(), 0.0, 1.0);
}

QRectF RecordChart::ItemRect(size_t seriesIndex, size_t category) const
{
    if (seriesIndex >= contents_.series.size())
        return {};
    const ChartSeries& series = contents_.series[seriesIndex];
    if (category >= series.values.size() || !series.values[category]
        || category >= static_cast<size_t>(contents_.categories.size()))
        return {};
    const Layout layout = ComputeLayout();
    const QRectF& plot = layout.plot;
    const double width = CategoryWidth(plot);
    const double left = plot.left() + width * static_cast<double>(category);
    const double value = std::max(0.0, *series.values[category]);

    if (!IsBars(series)) {
        const QPointF centre(left + width / 2, YOf(plot, value));
        // Markers are 9-pixel squares, line points 6-pixel ones, centred in the category at the
        // value's height.
        const double size = series.kind == ChartSeries::Kind::Markers ? kMarkerSize : 6;
        return QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size);
    }
    // A bar of value 0 is empty and so not drawn, while a line point at 0 still is.
    if (value <= 0)
        return {};
    // The bars of a category share 80 % of its width (at most 64 pixels): all of it when they
    // stack, a slot each side by side.
    std::vector<size_t> bars;
    for (size_t i = 0; i < contents_.series.size(); ++i)
        if (IsBars(contents_.series[i]))
            bars.push_back(i);
    const double barsWidth = std::min(width * 0.8, 64.0);
    // e.g. a 100-pixel category gives min(80, 64) = 64 pixels of bars starting 18 pixels in.
    const double barsLeft = left + (width - barsWidth) / 2;
    if (contents_.stackBars) {
        double below = 0;
        // Only bar series listed before this one lie below it, e.g. 3 below and a value of 4 span
        // from the height of 3 to that of 7.
        for (const size_t i : bars) {
            if (i == seriesIndex)
                break;
            const auto& values = contents_.series[i].values;
            if (category < values.size() && values[category])
                below += std::max(0.0, *values[category]);
        }
        const double bottom = YOf(plot, below);
        const double top = YOf(plot, below + value);
        return QRectF(QPointF(barsLeft, top), QPointF(barsLeft + barsWidth, bottom));
    }
    // The slot is this series' place among the bar series; e.g. two of them in 8 pixels get 4
    // pixels each.
    const auto slot = static_cast<double>(std::find(bars.begin(), bars.end(), seriesIndex) - bars.begin());
    const double slotWidth = barsWidth / static_cast<double>(bars.size());
    return QRectF(QPointF(barsLeft + slot * slotWidth, YOf(plot, value)),
        QPointF(barsLeft + (slot + 1) * slotWidth, plot.bottom()));
}

void RecordChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout layout = ComputeLayout();
    const QRectF& plot = layout.plot;
    // A plot under 10 pixels either way paints nothing, not even the title.
    if (plot.width() < 10 || plot.height() < 10)
        return;

    painter.setPen(kTextColour);
    painter.setFont(titleFont_);
    painter.drawText(layout.title, Qt::AlignCenter | Qt::TextSingleLine, contents_.title);

    // The value axis: grid lines and labels at each step.
    const double top = Top();
    const double step = Step();
    const QFontMetricsF labelMetrics(labelFont_);
    painter.setFont(labelFont_);
    // The small tolerance keeps rounding from dropping the top label, e.g. top 60 and step 20 draw
    // 0, 20, 40 and 60.
    for (int i = 0; i * step <= top + step / 1000; ++i) {
        const double y = YOf(plot, i * step);
        painter.setPen(QPen(kGridColour, 1));
        // No grid line at 0, where the category axis is drawn later.
        if (i > 0)
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(kAxisColour);
        painter.drawLine(QPointF(plot.left() - kTickLength, y), QPointF(plot.left(), y));
        const QRectF label(
            0, y - labelMetrics.height() / 2, plot.left() - kTickLength - 2, labelMetrics.height());
        painter.setPen(kTextColour);
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, AxisLabel(i * step));
    }

    // The categories: every label that fits, evenly thinned out when they
    // would run into each other (44 cards on a narrow window).
    const double width = CategoryWidth(plot);
    const auto count = static_cast<size_t>(contents_.categories.size());
    double widest = 0;
    for (const QString& category : contents_.categories)
        for (const QString& line : category.split(QLatin1Char('\n')))
            widest = std::max(widest, labelMetrics.horizontalAdvance(line));
    // every is how many categories one label needs; e.g. a widest label of 16 pixels plus 4 in
    // 10-pixel categories gives ceil(20 / 10) = 2, so every second label shows.
    const size_t every
        = std::max<size_t>(1, static_cast<size_t>(std::ceil((widest + 4) / std::max(1.0, width))));
    for (size_t i = 0; i < count; i += every) {
        const double x = plot.left() + width * (static_cast<double>(i) + 0.5);
        painter.setPen(kAxisColour);
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + kTickLength));
        // A label's box is as wide as the categories it stands for, or the widest label plus 4,
        // whichever is more.
        const double labelWidth = std::max(width * static_cast<double>(every), widest + 4);
        const QRectF label(x - labelWidth / 2, plot.bottom() + kTickLength + 1, labelWidth,
            labelMetrics.height()
                * (contents_.categories[static_cast<qsizetype>(i)].count(QLatin1Char('\n')) + 1));
        painter.setPen(kTextColour);
        painter.drawText(
            label, Qt::AlignHCenter | Qt::AlignTop, contents_.categories[static_cast<qsizetype>(i)]);
    }

    // Bars first, then lines, then markers on top.
    for (const ChartSeries::Kind kind :
        { ChartSeries::Kind::Bars, ChartSeries::Kind::Line, ChartSeries::Kind::Markers }) {
        for (size_t s = 0; s < contents_.series.size(); ++s) {
            const ChartSeries& series = contents_.series[s];
            if (series.kind != kind)
                continue;
            if (kind == ChartSeries::Kind::Line) {
                QPainterPath path;
                bool started = false;
                for (size_t i = 0; i < count; ++i) {
                    const QRectF point = ItemRect(s, i);
                    // Missing points are skipped without breaking the path, so the line joins the
                    // points either side of a gap.
                    if (point.isEmpty())
                        continue;
                    if (started)
                        path.lineTo(point.center());
                    else
                        path.moveTo(point.center());
                    started = true;
                }
                painter.setPen(QPen(series.colour, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(path);
            }
            for (size_t i = 0; i < count; ++i) {
                const QRectF item = ItemRect(s, i);
                if (item.isEmpty())
                    continue;
                // Line points are white circles over the line; bars and markers are filled
                // rectangles, outlined only when borderColour is valid.
                if (kind == ChartSeries::Kind::Line) {
                    painter.setPen(QPen(series.colour, 1.5));
                    painter.setBrush(Qt::white);
                    painter.drawEllipse(item);
                } else {
                    painter.setPen(
                        series.borderColour.isValid() ? QPen(series.borderColour, 2) : QPen(Qt::NoPen));
                    painter.setBrush(series.colour);
                    painter.drawRect(item);
                }
            }
        }
    }

    // The axes themselves, over the bars' feet.
    painter.setPen(QPen(kAxisColour, 1));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());

    painter.setFont(axisTitleFont_);
    const QFontMetricsF axisMetrics(axisTitleFont_);
    painter.setPen(kTextColour);
    const QRectF categoryTitle(
        plot.left(), height() - kMargin - axisMetrics.height(), plot.width(), axisMetrics.height());
    painter.drawText(categoryTitle, Qt::AlignCenter | Qt::TextSingleLine, contents_.categoryAxisTitle);
    painter.save();
    // Rotated -90 degrees about the left margin at the plot's middle height, the box from
    // -height/2 runs along the plot, so the value axis title is centred beside it.
    painter.translate(kMargin, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-plot.height() / 2, 0, plot.height(), axisMetrics.height()),
        Qt::AlignCenter | Qt::TextSingleLine, contents_.valueAxisTitle);
    painter.restore();

    if (!contents_.showLegend)
        return;
    painter.setFont(labelFont_);
    double y = layout.legend.top();
    for (const ChartSeries& series : contents_.series) {
        // Each legend row centres a swatch, drawn like the series' bars and markers, on its text
        // line; rows are 1.4 lines apart.
        const QRectF swatch(
            layout.legend.left(), y + (labelMetrics.height() - kMarkerSize) / 2, kMarkerSize, kMarkerSize);
        painter.setPen(series.borderColour.isValid() ? QPen(series.borderColour, 2) : QPen(Qt::NoPen));
        painter.setBrush(series.colour);
        painter.drawRect(swatch);
        painter.setPen(kTextColour);
        painter.drawText(QPointF(swatch.right() + kMargin, y + labelMetrics.ascent()), series.name);
        y += labelMetrics.height() * 1.4;
    }
}

} // namespace tsukikage
