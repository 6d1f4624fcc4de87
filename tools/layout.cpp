// tsukikage-layout: where the client places the controls of its main screen,
// its message window and its results window on a screen of WIDTH x HEIGHT
// logical pixels, one line per named control:
//   WINDOW CONTROL CENTRE_X CENTRE_Y
// in pixels from the window's top left (its client area), from the layout
// code of the same sources. scripts/demo clicks the controls there by name.
#include "platform/SystemClock.h"
#include "screens/MainWindow.h"
#include "screens/MessageWindow.h"
#include "screens/ResultsWindow.h"
#include "screens/Widgets.h"

#include <QApplication>
#include <QSize>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

void PrintControls(const QWidget& window)
{
    const QByteArray windowName = window.objectName().toUtf8();
    for (const QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->objectName().isEmpty())
            continue;
        const QPoint centre = control->geometry().center();
        std::printf("%s %s %d %d\n", windowName.constData(), control->objectName().toUtf8().constData(),
            centre.x(), centre.y());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tsukikage-layout WIDTH HEIGHT\n");
        return 2;
    }
    const QSize screen(std::atoi(argv[1]), std::atoi(argv[2]));
    if (screen.isEmpty()) {
        std::fprintf(stderr, "tsukikage-layout: WIDTH and HEIGHT are pixels above 0\n");
        return 2;
    }
    // No window is shown: the offscreen platform lays them out as well.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tsukikage::InstallFontSubstitutions();

    tsukikage::SystemClock clock;
    tsukikage::MainWindow main(clock);
    main.LayOutBoard(screen);
    PrintControls(main);
    tsukikage::MessageWindow message;
    PrintControls(message);
    tsukikage::ResultsWindow results;
    PrintControls(results);
    return 0;
}
