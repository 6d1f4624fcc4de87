#include "screens/SplashWindow.h"

#include "screens/Artwork.h"
#include "screens/Widgets.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>

namespace tsukikage {

namespace {

// The colour key: pixels of this colour are cut out of the window.
const QColor kColourKey(0, 255, 255);

// Pixels at least half opaque become fully opaque and the rest fully clear,
// so no edge pixel is blended with the colour key.
QPixmap KeyedPicture(const QPixmap& picture)
{
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(picture.devicePixelRatio());
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qAlpha(line[x]) >= 128 ? (line[x] | 0xff000000u) : 0u;
    }
    return QPixmap::fromImage(image);
}

} // namespace

SplashWindow::SplashWindow()
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("SplashWindow"));
    setWindowTitle(QStringLiteral("ツキカゲ"));
    setWindowIcon(AppIcon());
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    SetBackground(this, kColourKey);

    // Painted at the screen's device pixel ratio; placed in logical pixels.
    const qreal ratio = devicePixelRatioF();
    const QPixmap moon = KeyedPicture(SplashMoon(ratio));
    const QPixmap name = KeyedPicture(SplashName(ratio));
    const QSize moonSize = moon.deviceIndependentSize().toSize();
    const QSize nameSize = name.deviceIndependentSize().toSize();
    MoonPicture = Named(new PictureBox(this), "MoonPicture");
    MoonPicture->SetPicture(moon);
    MoonPicture->setGeometry(QRect(QPoint(0, 0), moonSize));
    NamePicture = Named(new PictureBox(this), "NamePicture");
    NamePicture->SetPicture(name);
    const int nameTop = (moonSize.height() - nameSize.height()) / 2 + moonSize.height() / 6;
    NamePicture->setGeometry(QRect(QPoint(moonSize.width() - moonSize.width() / 8, nameTop), nameSize));
    setFixedSize(NamePicture->geometry().right() + 1, moonSize.height());

    // Colour-key transparency: only the two pictures are seen. A shape mask
    // works with or without a compositing window manager.
    QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.drawPixmap(MoonPicture->geometry().topLeft(), moon);
        painter.drawPixmap(NamePicture->geometry().topLeft(), name);
    }
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        setMask(QBitmap::fromImage(shape.createAlphaMask(Qt::ThresholdAlphaDither)));
}

void SplashWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit Hidden();
}

} // namespace tsukikage
