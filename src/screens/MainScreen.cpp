#include "screens/MainScreen.h"

#include "core/Client.h"
#include "net/Fetch.h"
#include "screens/Form3.h"
#include "screens/Form7.h"
#include "screens/ScreenStates.h"
#include "screens/Widgets.h"
#include "util/Sound.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

namespace tsukikage {

QSize ScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1920, 1080);
}

void ShowMainScreen(Client& c)
{
    if (!c.HasForm7() || !c.form7().IsLoaded())
        return;
    Form7& main = c.form7();
    // The window's outer top-left corner at the screen's, its size the
    // screen's; a window manager then keeps it maximised.
    main.move(0, 0);
    main.resize(ScreenSize());
    main.show();
    BringToFront(&main);
}

void MainScreenActivated(Client& c)
{
    Form7& main = c.form7();
    main.Image3->hide();
    if (c.registration.NicknamePanelFlag == 1)
        main.Picture2->hide();
    CloseSoundFile(c, c.match.ReadingSoundFile);
    c.form3().hide();
}

void ShowIdleScreen(Form7& main)
{
    ApplyScreenState(main, kIdleScreen);
}

void ReturnToInitialScreen(Client& c)
{
    c.match.MatchPhase = Phase::Initial;
    Form7& main = c.form7();
    main.Text8->setText(FetchSchedule(c));
    ApplyScreenState(main, kInitialScreen);
    ShowMainScreen(c);
}

void RemoveAllSlots(Form7& main)
{
    for (int i = 1; i <= 44; ++i) {
        main.Image1[i]->hide();
        main.Label10[i]->hide();
    }
}

void SetMainTimers(Form7& main, bool on)
{
    for (ClockTimer* timer : { &main.Timer2, &main.Timer3, &main.Timer4, &main.Timer5 }) {
        if (on)
            timer->start();
        else
            timer->stop();
    }
}

} // namespace tsukikage
