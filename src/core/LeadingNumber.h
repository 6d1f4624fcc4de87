#pragma once

#include <QString>

namespace tsukikage {

// The decimal number at the start of a text: leading blanks skipped, an
// optional sign, digits with an optional fraction, correctly rounded to the
// nearest double. 0 when there is none.
double LeadingNumber(const QString& text);

} // namespace tsukikage
