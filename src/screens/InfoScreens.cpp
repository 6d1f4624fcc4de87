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
    ExplanationWindow& window = c.explanationWindow();
    window.ExplanationText->setPlainText(ForTextBox(explanation));
    window.show();
    BringToFront(&window);
}

void CloseCardExplanation(Client& c)
{
    const bool wasShown = c.HasExplanationWindow() && c.explanationWindow().isVisible();
    if (c.HasExplanationWindow())
        c.explanationWindow().hide();
    // The main screen is behind the window already; never load it from here.
    if (!c.HasMainWindow())
        return;
    MainWindow& main = c.mainWindow();
    main.show();
    // It becomes the active window again, as after any screen of the client.
    if (wasShown && main.IsLoaded())
        MainScreenActivated(c);
}

void ShowPictureScreen(Client& c)
{
    CompactWindow& compact = c.compactWindow();
    PlaceTopRight(compact);
    if (c.HasMainWindow())
        c.mainWindow().hide();
    compact.show();
    // The frame is only known once the window is up; place it again.
    PlaceTopRight(compact);
}

void ReturnFromPictureScreen(Client& c)
{
    if (c.HasCompactWindow())
        c.compactWindow().hide();
    ShowMainScreen(c);
}

void EndClient(Client& c)
{
    c.dialogs().EndProgram(kExitNormal);
}

} // namespace tsukikage
