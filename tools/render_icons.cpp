// tsukikage-render-icons: writes the program's icon, as the client paints
// it, into a hicolor icon theme tree for the desktop menu:
//   OUT/SIZExSIZE/apps/tsukikage.png   for each SIZE given (48 128 256)

#include "screens/Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <iostream>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2) {
        std::cerr << "usage: tsukikage-render-icons OUT SIZE...\n";
        return 2;
    }
    const QIcon icon = tsukikage::AppIcon();
    for (const QString& text : arguments.mid(1)) {
        bool ok = false;
        const int side = text.toInt(&ok);
        if (!ok || side < 16 || side > 1024) {
            std::cerr << "tsukikage-render-icons: bad size " << text.toStdString() << "\n";
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments.front()).arg(side);
        const QString file = folder + QStringLiteral("/tsukikage.png");
        // The icon holds a picture painted for this size; the desktop wants
        // exactly that size, whatever the screen's scale.
        const QImage image = icon.pixmap(QSize(side, side), 1.0)
                                 .toImage()
                                 .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::cerr << "tsukikage-render-icons: cannot write " << file.toStdString() << "\n";
            return 1;
        }
    }
    return 0;
}
