#include "screens/MainScreen.h"

#include "core/Client.h"
#include "screens/Form3.h"
#include "screens/Form7.h"
#include "screens/Widgets.h"
#include "util/Sound.h"

#include <QGuiApplication>
#include <QScreen>

namespace tsukikage {

namespace {

// The window's outer top-left corner at the screen's, its size the
// screen's; a window manager then keeps it maximised.
void PlaceFullScreen(QWidget& window, const QSize& screen)
{
    window.move(0, 0);
    window.resize(screen);
}

constexpr ControlVisibility kIdle[] = {
    { "Board", false },
    { "Text11", true },
    { "Label4", true },
    { "Picture1", true },
    { "Text8", false },
    { "Label6", false },
    { "Label5", false },
    { "Text2", false },
    { "Picture2", false },
    { "Command1", false },
    { "Label1", false },
    { "Text9", false },
    { "Label3", false },
    { "Text5", false },
    { "Image5", false },
    { "Image3", false },
};

const ScreenState kAllStates[] = { ScreenState(kIdle) };

} // namespace

const ScreenState kIdleScreen { kIdle };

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
    PlaceFullScreen(main, ScreenSize());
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

void ApplyScreenState(Form7& main, ScreenState state)
{
    for (const ControlVisibility& entry : state) {
        if (qstrcmp(entry.control, "Board") == 0) {
            for (QWidget* image : main.Image1)
                if (image)
                    image->setVisible(entry.visible);
            for (QWidget* label : main.Label10)
                label->setVisible(entry.visible);
            continue;
        }
        if (QWidget* control = main.Control(QLatin1String(entry.control)))
            control->setVisible(entry.visible);
    }
}

void ShowIdleScreen(Form7& main)
{
    ApplyScreenState(main, kIdleScreen);
}

std::span<const ScreenState> AllScreenStates()
{
    return kAllStates;
}

} // namespace tsukikage
