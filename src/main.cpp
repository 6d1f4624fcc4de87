// ツキカゲ: the client of a karuta group's scheduled online matches.
#include "app/Artwork.h"
#include "app/Client.h"
#include "app/Startup.h"
#include "screens/Widgets.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tsukikage"));
    QApplication::setApplicationDisplayName(QStringLiteral("ツキカゲ"));
    QApplication::setWindowIcon(tsukikage::AppIcon());
    // The client goes on while only its compact window or none is shown.
    QApplication::setQuitOnLastWindowClosed(false);
    tsukikage::InstallFontSubstitutions();

    tsukikage::Client client(tsukikage::MakeSystemPlatform());
    if (!tsukikage::SplashLoad(client))
        return 0;
    return QApplication::exec();
}
