#pragma once

#include <QString>

#include <optional>

namespace tsukikage {

// The decimal number at the start of a text: leading blanks skipped, an
// optional sign, digits with an optional fraction, correctly rounded to the
// nearest double. 0 when there is none.
double LeadingNumber(const QString& text);

// The value of a text that is a decimal number and nothing else (blanks
// around it allowed); nullopt for any other text, the empty one included.
std::optional<double> WholeNumber(const QString& text);

} // namespace tsukikage
