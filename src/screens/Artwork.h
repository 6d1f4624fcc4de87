#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace tsukikage {

// The client's own artwork, painted in code.

// Title picture of the idle main screen (TitleArtwork), drawn for the given size.
QPixmap TitlePicture(const QSize& size);

// The splash's two pictures, on a transparent background.
QPixmap SplashMoon();
QPixmap SplashName();

// The logo of the compact window: 200 x 30 pixels.
QPixmap Logo();

// The small icon of the main screen (a window with a bar), 31 x 20 pixels.
QPixmap WindowBarIcon();

// The program's icon (window and task bar).
QIcon AppIcon();

// The fault mark laid over a wrongly pressed card, and the effect shown over
// a special card the player took; both drawn for a card slot's size.
QPixmap FaultMark(const QSize& size);
QPixmap EffectPicture(const QSize& size);

} // namespace tsukikage
