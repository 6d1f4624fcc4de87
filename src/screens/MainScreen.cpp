#include "screens/MainScreen.h"

#include "core/Client.h"
#include "core/Protocol.h"
#include "screens/MainWindow.h"
#include "screens/ScreenStates.h"
#include "screens/SplashWindow.h"
#include "screens/Widgets.h"
#include "util/Sound.h"

#include <QGuiApplication>
#include <QScreen>

namespace tsukikage {

QSize ScreenSize()
{
    return ScreenGeometry().size();
}

QRect ScreenGeometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(QPoint(0, 0), QSize(1920, 1080));
}

void CoverScreen(MainWindow& main)
{
    // Full screen rather than maximised: a window manager keeps a maximised
    // window clear of its panels and under a title bar, where the board laid
    // out for the whole screen would lose its bottom row. Without a window
    // manager the state alone moves nothing, hence the geometry as well.
    main.setGeometry(ScreenGeometry());
    main.setWindowState(main.windowState() | Qt::WindowFullScreen);
}

void ShowMainScreen(Client& c)
{
    if (!c.HasWindow<MainWindow>() || !c.window<MainWindow>().IsLoaded())
        return;
    MainWindow& main = c.window<MainWindow>();
    // Hidden until now: the main screen comes back from the splash or from
    // another screen of the client and becomes the active window.
    const bool returning = main.isHidden();
    CoverScreen(main);
    main.show();
    BringToFront(&main);
    if (returning)
        MainScreenActivated(c);
}

void MainScreenActivated(Client& c)
{
    ApplyScreenState(
        c, c.registration.NicknamePanelFlag == 1 ? kMainScreenReturnedAfterLoad : kMainScreenReturned);
    CloseSoundFile(c, c.match.ReadingSoundFile);
    c.window<SplashWindow>().hide();
}

void ShowIdleScreen(Client& c)
{
    ApplyScreenState(c, kIdleScreen);
}

void RemoveAllSlots(MainWindow& main)
{
    main.ApplyVisibility(kBoardRemoved.controls);
}

void SetMainTimers(MainWindow& main, bool on)
{
    main.SetTimers(on);
}

} // namespace tsukikage
