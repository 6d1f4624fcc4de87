/*
 * Helpers for the screens' fixed layouts and their controls. FitScale and ScaledPoints shrink a
 * design drawn for kDesignedScreen, and the font helpers map the designed families to installed
 * ones. Small label subclasses turn a press, or a full left click, into a signal. WrapButton
 * paints its own caption so that text without spaces still breaks into lines that fit.
 */
#include "screens/Widgets.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace tsukikage {

double FitScale(const QSize& screen)
{
    // An empty or unknown screen size leaves the layout at its designed size.
    if (screen.isEmpty())
        return 1.0;
    const double across = double(screen.width()) / kDesignedScreen.width();
    const double down = double(screen.height()) / kDesignedScreen.height();
    // On 1366×768, across is 0.711 and down is 0.711, so the scale is about 0.711; on 2560×1440
    // both exceed 1 and the 1.0 keeps layouts from ever growing.
    return std::min({ 1.0, across, down });
}

double ScaledPoints(double designedPoints, double scale)
{
    // The floor is the smaller of the designed size and 9: 12 points at scale 0.5 gives max(6, 9)
    // = 9, while 8 points at 0.5 gives max(4, 8) = 8.
    return std::max(designedPoints * scale, std::min(designedPoints, kSmallestPoints));
}

void InstallFontSubstitutions()
{
    QFont::insertSubstitution(QString::fromUtf8(kGothic), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QString::fromUtf8(kMincho), QStringLiteral("IPAMincho"));
    QFont::insertSubstitution(QString::fromUtf8(kTextbook), QStringLiteral("IPAPMincho"));
}

QFont DesignFont(const QString& family, double points, bool bold)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

void BringToFront(QWidget* window)
{
    // Raising and activating are skipped on the headless platform, which has no windows to stack.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    window->raise();
    window->activateWindow();
}

QString ForTextBox(QString text)
{
    // CR LF goes first so the pair becomes one LF; only then does a lone CR become LF. In the
    // other order CR LF would become two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void SetBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // Without auto-fill the palette's window colour is not painted behind the widget.
    widget->setAutoFillBackground(true);
}

void PressLabel::mousePressEvent(QMouseEvent* event)
{
    // Accepting keeps the press from reaching the parent widget.
    event->accept();
    emit pressed();
}

void ClickLabel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        leftPressed_ = true;
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The press grabs the mouse, so the release comes here wherever it is.
    const bool clicked = leftPressed_ && rect().contains(event->position().toPoint());
    // Cleared on every left release, so a later release without a fresh press on the label cannot
    // click.
    leftPressed_ = false;
    if (clicked)
        emit this->clicked();
}

PictureBox::PictureBox(QWidget* parent)
    : PressLabel(parent)
{
    setScaledContents(true);
}

bool PictureBox::LoadPicture(const QString& path)
{
    QPixmap picture;
    if (!picture.load(path)) {
        // A failed load also drops the previous picture, so HasPicture then reports false.
        clear();
        return false;
    }
    setPixmap(picture);
    return true;
}

void PictureBox::SetPicture(const QPixmap& picture)
{
    setPixmap(picture);
}

void PictureBox::ClearPicture()
{
    clear();
}

bool PictureBox::HasPicture() const
{
    return !pixmap().isNull();
}

void PictureBox::SetThinBorder(bool on)
{
    setFrameStyle(on ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
    setLineWidth(1);
}

ClickPicture::ClickPicture(QWidget* parent)
    : ClickLabel(parent)
{
    setScaledContents(true);
}

void ClickPicture::SetPicture(const QPixmap& picture)
{
    setPixmap(picture);
}

bool ClickPicture::HasPicture() const
{
    return !pixmap().isNull();
}

void WrapButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // The style draws only the button's bevel; the caption is drawn below it, wrapped.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // Japanese has no spaces to wrap at: split the caption into lines of
    // nearly equal length, as few as fit the button's width.
    const QRect area = rect().adjusted(3, 2, -3, -2);
    const QFontMetrics metrics(font());
    QString text = caption;
    // Tries 2, 3, … lines while the first line is still wider than the area, stopping at one
    // character a line; a caption that fits is drawn unchanged.
    for (int lines = 2; metrics.horizontalAdvance(text.section(QLatin1Char('\n'), 0, 0)) > area.width()
         && lines <= caption.size();
         ++lines) {
        // Rounds up, so the first line holds the most characters: 7 characters on 3 lines gives 3
        // per line, split 3, 3, 1.
        const int perLine = (static_cast<int>(caption.size()) + lines - 1) / lines;
        QStringList parts;
        for (int i = 0; i < caption.size(); i += perLine)
            parts << caption.mid(i, perLine);
        text = parts.join(QLatin1Char('\n'));
    }
    painter.drawText(area, Qt::AlignCenter, text);
}

} // namespace tsukikage
