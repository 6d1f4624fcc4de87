#include "screens/InfoScreens.h"

#include "core/Client.h"
#include "net/Fetch.h"
#include "net/ServerTextCodec.h"
#include "screens/CompactWindow.h"
#include "screens/ExplanationWindow.h"
#include "screens/MainScreen.h"
#include "screens/MainWindow.h"
#include "screens/Widgets.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextEdit>

namespace tsukikage {

namespace {

// Right edge of the window's frame at the screen's right edge, top at 0.
void PlaceTopRight(QWidget& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    window.move(area.x() + area.width() - window.frameGeometry().width(), area.y());
}

} // namespace

void ShowCardExplanation(Client& c, int i)
{
    const QString explanation = DecodeServerText(FetchCardExplanation(c, i));
    ExplanationWindow& window = c.window<ExplanationWindow>();
    window.ShowExplanation(ForTextBox(explanation));
    window.show();
    BringToFront(&window);
}

void CloseCardExplanation(Client& c)
{
    const bool wasShown = c.HasWindow<ExplanationWindow>() && c.window<ExplanationWindow>().isVisible();
    if (c.HasWindow<ExplanationWindow>())
        c.window<ExplanationWindow>().hide();
    // The main screen is behind the window already; never load it from here.
    if (!c.HasWindow<MainWindow>())
        return;
    MainWindow& main = c.window<MainWindow>();
    main.show();
    // It becomes the active window again, as after any screen of the client.
    if (wasShown && main.IsLoaded())
        MainScreenActivated(c);
}

void ShowPictureScreen(Client& c)
{
    CompactWindow& compact = c.window<CompactWindow>();
    PlaceTopRight(compact);
    if (c.HasWindow<MainWindow>())
        c.window<MainWindow>().hide();
    compact.show();
    // The frame is only known once the window is up; place it again.
    PlaceTopRight(compact);
}

void ReturnFromPictureScreen(Client& c)
{
    if (c.HasWindow<CompactWindow>())
        c.window<CompactWindow>().hide();
    ShowMainScreen(c);
}

void EndClient(Client& c)
{
    c.dialogs().EndProgram(kExitNormal);
}

} // namespace tsukikage
