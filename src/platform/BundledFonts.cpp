/*
 * Registers the TrueType and OpenType files of the "fonts" subfolder with Qt's font database for
 * this process.
 */
#include "platform/BundledFonts.h"

#include <QDir>
#include <QFontDatabase>

namespace tsukikage {

int LoadBundledFonts(const QString& programFolder)
{
    const QDir fonts(QDir(programFolder).filePath(QStringLiteral("fonts")));
    int loaded = 0;
    const QStringList files
        = fonts.entryList({ QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc") },
            QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // A return below 0 means the file was refused: it is logged and not counted. A missing
        // folder lists nothing, giving 0.
        if (QFontDatabase::addApplicationFont(fonts.filePath(file)) >= 0)
            ++loaded;
        else
            qWarning("cannot load the font %s", qPrintable(fonts.filePath(file)));
    }
    return loaded;
}

} // namespace tsukikage
