#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace tsukikage {

// The client's own artwork, painted in code. Sizes are in logical pixels;
// ratio is the screen's device pixel ratio, at which each picture is
// painted (2 on a screen scaled to 200 %: twice the pixels each way).

// Title picture of the idle main screen (TitleArtwork), drawn for the given size.
QPixmap TitlePicture(const QSize& size, qreal ratio = 1);

// The splash's two pictures, on a transparent background.
QPixmap SplashMoon(qreal ratio = 1);
QPixmap SplashName(qreal ratio = 1);

// The logo of the compact window: 200 x 30 pixels.
QPixmap Logo(qreal ratio = 1);

// The small icon of the main screen (a window with a bar), 31 x 20 pixels.
QPixmap WindowBarIcon(qreal ratio = 1);

// The program's icon (window and task bar).
QIcon AppIcon();

// The fault mark laid over a wrongly pressed card, and the effect shown over
// a special card the player took; both drawn for a card slot's size.
QPixmap FaultMark(const QSize& size, qreal ratio = 1);
QPixmap EffectPicture(const QSize& size, qreal ratio = 1);

} // namespace tsukikage
