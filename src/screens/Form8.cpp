#include "screens/Form8.h"

#include "screens/Widgets.h"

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

QRect Form8::KeyMaskGeometry() const
{
    // Over the list's interior from its left edge to the right end of the ink
    // of a row's two-digit key, wherever the style puts a row's text: measured
    // rather than fixed in twips, so that it covers the key and nothing of
    // the name after it whatever fonts the system has.
    QStyleOptionViewItem row;
    row.initFrom(List2);
    row.font = List2->font();
    row.features = QStyleOptionViewItem::HasDisplay;
    row.text = QStringLiteral("00");
    row.rect = QRect(0, 0, List2->width(), QFontMetrics(row.font).height());
    QStyle* style = List2->style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &row, List2);
    // The style draws a row's text this far inside that rectangle.
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List2) + 1;
    int inkRight = 0;
    for (char tens = '0'; tens <= '9'; ++tens)
        for (char ones = '0'; ones <= '9'; ++ones)
            inkRight = std::max(inkRight, InkRight(row.font, QString(QChar(tens)) + QChar(ones)));
    // The list's interior lies inside its frame (its viewport has no size of
    // its own before the window is first laid out).
    const int frame = List2->frameWidth();
    return QRect(List2->x() + frame, List2->y() + frame, text.left() + textMargin + inkRight + 1,
        List2->height() - 2 * frame);
}

Form8::Form8()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("ネット競技結果"));
    setFixedSize(Px(8055), Px(7575));
    SetBackground(this, kLightYellow);

    Label1 = Named(new QLabel(QStringLiteral("ネット競技結果"), this), "Label1");
    Label1->setFont(DesignFont(QString::fromUtf8(kGothic), 18, true));
    Label1->setAlignment(Qt::AlignCenter);
    PlaceTwips(Label1, 2160, 420, 3735, 600);

    Command1 = Named(new QPushButton(QStringLiteral("閉じる"), this), "Command1");
    Command1->setFont(DesignFont(QString::fromUtf8(kGothic), 10.5));
    PlaceTwips(Command1, 240, 240, 1095, 435);

    List2 = Named(new QListWidget(this), "List2");
    List2->setFont(DesignFont(QString::fromUtf8(kGothic), 15.75));
    List2->setSortingEnabled(true);
    List2->setSelectionMode(QAbstractItemView::SingleSelection);
    PlaceTwips(List2, 1260, 1350, 5265, 5730);

    // Screen readers announce the close button and the rows under these names.
    Command1->setAccessibleName(Command1->text());
    List2->setAccessibleName(Label1->text());

    Text1 = Named(new QLineEdit(this), "Text1");
    Text1->setReadOnly(true);
    Text1->setFrame(false);
    Text1->setFocusPolicy(Qt::NoFocus);
    Text1->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: none; }"));
    Text1->setGeometry(KeyMaskGeometry());
    Text1->raise();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

} // namespace tsukikage
