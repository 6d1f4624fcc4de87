#pragma once

#include <QRect>
#include <QSize>
#include <QString>

namespace tsukikage {

class Client;
class MainWindow;

// The primary screen's size in pixels (1920 x 1080 when there is none), and
// where it lies on the desktop.
QSize ScreenSize();
QRect ScreenGeometry();

// The main window takes the whole screen, full screen, without a frame.
void CoverScreen(MainWindow& main);

// The main screen comes up full screen and topmost (only once its load has
// finished). When it was hidden (the splash went away, or the compact or
// results window gave way) it becomes the active window again:
// MainScreenActivated runs.
void ShowMainScreen(Client& c);

// The main screen became the active window again after another screen of
// the client (the splash, the compact, results or explanation window): the
// overlay picture and, once the load is done, the registration panel go;
// the card's local reading is released; the splash is hidden. Not when the
// player merely comes back from another program.
void MainScreenActivated(Client& c);

// Idle, as the start-up leaves it.
void ShowIdleScreen(Client& c);

// The 44 card slots removed from the board (images and letter labels hidden).
void RemoveAllSlots(MainWindow& main);

// Switches the four timers of the main screen on or off together.
void SetMainTimers(MainWindow& main, bool on);

} // namespace tsukikage
