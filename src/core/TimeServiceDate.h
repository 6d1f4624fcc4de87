#pragma once

#include <QString>

namespace tsukikage {

// The date in Japan Standard Time of a time-service answer, as yyyy/mm/dd,
// or "1900/01/01" when the answer holds no usable time (before 2021).
QString DateFromTimeServiceAnswer(const QString& answer);

} // namespace tsukikage
