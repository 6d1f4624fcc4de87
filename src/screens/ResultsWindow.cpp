#include "screens/ResultsWindow.h"

#include "screens/Widgets.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace tsukikage {

namespace {

// The last pixel column a text drawn from x = 0 in that font covers at least
// half (a faint edge of anti-aliasing may touch the next character).
int InkRight(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    QImage image(
        metrics.horizontalAdvance(text) * 2 + 8, metrics.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(0, metrics.ascent(), text);
    }
    int right = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() - 1; x > right; --x)
            if (qAlpha(image.pixel(x, y)) >= 128) {
                right = x;
                break;
            }
    return right;
}

} // namespace

QRect ResultsWindow::KeyMaskGeometry() const
{
    // Over the list's interior from its left edge to the right end of the ink
    // of a row's two-digit key, wherever the style puts a row's text: measured
    // rather than fixed in twips, so that it covers the key and nothing of
    // the name after it whatever fonts the system has.
    QStyleOptionViewItem row;
    row.initFrom(ResultsList);
    row.font = ResultsList->font();
    row.features = QStyleOptionViewItem::HasDisplay;
    row.text = QStringLiteral("00");
    row.rect = QRect(0, 0, ResultsList->width(), QFontMetrics(row.font).height());
    QStyle* style = ResultsList->style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &row, ResultsList);
    // The style draws a row's text this far inside that rectangle.
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ResultsList) + 1;
    int inkRight = 0;
    for (char tens = '0'; tens <= '9'; ++tens)
        for (char ones = '0'; ones <= '9'; ++ones)
            inkRight = std::max(inkRight, InkRight(row.font, QString(QChar(tens)) + QChar(ones)));
    // The list's interior lies inside its frame (its viewport has no size of
    // its own before the window is first laid out).
    const int frame = ResultsList->frameWidth();
    return QRect(ResultsList->x() + frame, ResultsList->y() + frame, text.left() + textMargin + inkRight + 1,
        ResultsList->height() - 2 * frame);
}

ResultsWindow::ResultsWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("ResultsWindow"));
    setWindowTitle(QStringLiteral("ネット競技結果"));
    setFixedSize(Px(8055), Px(7575));
    SetBackground(this, kLightYellow);

    TitleLabel = Named(new QLabel(QStringLiteral("ネット競技結果"), this), "TitleLabel");
    TitleLabel->setFont(DesignFont(QString::fromUtf8(kGothic), 18, true));
    TitleLabel->setAlignment(Qt::AlignCenter);
    PlaceTwips(TitleLabel, 2160, 420, 3735, 600);

    CloseButton = Named(new QPushButton(QStringLiteral("閉じる"), this), "CloseButton");
    CloseButton->setFont(DesignFont(QString::fromUtf8(kGothic), 10.5));
    PlaceTwips(CloseButton, 240, 240, 1095, 435);

    // The record opens from the top right corner, the close button's mirror.
    RecordButton = Named(new QPushButton(QStringLiteral("成績"), this), "RecordButton");
    RecordButton->setFont(DesignFont(QString::fromUtf8(kGothic), 10.5));
    PlaceTwips(RecordButton, 8055 - 240 - 1095, 240, 1095, 435);

    ResultsList = Named(new QListWidget(this), "ResultsList");
    ResultsList->setFont(DesignFont(QString::fromUtf8(kGothic), 15.75));
    ResultsList->setSortingEnabled(true);
    ResultsList->setSelectionMode(QAbstractItemView::SingleSelection);
    PlaceTwips(ResultsList, 1260, 1350, 5265, 5730);

    // Screen readers announce the close button and the rows under these names.
    CloseButton->setAccessibleName(CloseButton->text());
    RecordButton->setAccessibleName(RecordButton->text());
    connect(CloseButton, &QPushButton::clicked, this, &ResultsWindow::ClosePressed);
    connect(RecordButton, &QPushButton::clicked, this, &ResultsWindow::RecordPressed);
    ResultsList->setAccessibleName(TitleLabel->text());

    KeyMask = Named(new QLineEdit(this), "KeyMask");
    KeyMask->setReadOnly(true);
    KeyMask->setFrame(false);
    KeyMask->setFocusPolicy(Qt::NoFocus);
    KeyMask->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: none; }"));
    KeyMask->setGeometry(KeyMaskGeometry());
    KeyMask->raise();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

void ResultsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        emit Activated();
}

void ResultsWindow::SetRows(const QStringList& rows)
{
    ResultsList->clear();
    ResultsList->addItems(rows);
    ResultsList->sortItems();
}

void ResultsWindow::ClearRows()
{
    ResultsList->clear();
}

int ResultsWindow::RowCount() const
{
    return ResultsList->count();
}

} // namespace tsukikage
