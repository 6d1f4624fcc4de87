#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace tsukikage {

// One row of values over the chart's categories, drawn as bars, a line with
// its points, or square markers. A missing value draws nothing there.
struct ChartSeries {
    enum class Kind { Bars, Line, Markers };
    QString name; // in the legend
    Kind kind = Kind::Bars;
    QColor colour;
    QColor borderColour; // of the markers; none when invalid
    std::vector<std::optional<double>> values; // one per category
};

// A small chart painted with QPainter: a title, categories along the bottom,
// a value axis from 0 with round steps, and bars (side by side, or stacked),
// lines and markers. The record window's charts; drawn by the program itself
// so that they look the same wherever it runs.
class RecordChart : public QWidget {
public:
    explicit RecordChart(QWidget* parent = nullptr);

    struct Contents {
        QString title;
        QStringList categories; // "\n" breaks a label into lines
        QString categoryAxisTitle;
        QString valueAxisTitle;
        double minimumTop = 0; // the value axis reaches at least this far
        bool stackBars = false; // bars of one category on top of each other
        bool showLegend = false; // at the right, the name of each series
        std::vector<ChartSeries> series;
    };
    void SetContents(Contents contents);
    const Contents& contents() const { return contents_; }

    // The value axis: its top and the distance between its labels.
    double Top() const;
    double Step() const;

    // Where a bar or a marker of a series is drawn at the widget's current
    // size; empty when it draws nothing there.
    QRectF ItemRect(size_t series, size_t category) const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout {
        QRectF title;
        QRectF plot;
        QRectF legend;
    };
    Layout ComputeLayout() const;
    double Highest() const;
    double CategoryWidth(const QRectF& plot) const;
    double YOf(const QRectF& plot, double value) const;

    Contents contents_;
    QFont titleFont_;
    QFont labelFont_;
    QFont axisTitleFont_;
};

// The round step of a value axis that reaches top with about `ticks` labels:
// 1, 2 or 5 times a power of ten.
double NiceStep(double top, int ticks);

} // namespace tsukikage
