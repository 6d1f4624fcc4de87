#pragma once

#include <QString>

namespace tsukikage {

// Loads the fonts of the folder "fonts" in the program's folder for this run
// of the program: the IPA fonts the Windows installer brings for a system
// without the designed Japanese fonts. Nothing when there is no such folder
// (the Linux packages use the distribution's IPA fonts). Returns how many
// were loaded.
int LoadBundledFonts(const QString& programFolder);

} // namespace tsukikage
