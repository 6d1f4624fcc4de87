#pragma once

#include <QString>

namespace tsukikage {

// The text without the blanks (U+0020) at its ends. Other white space, a line
// break included, stays: the server's signals and keys are compared with it.
QString TrimBlanks(const QString& text);

} // namespace tsukikage
