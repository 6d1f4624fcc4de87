#pragma once

#include <QString>

namespace tsukikage {

class Client;

// The date in Japan Standard Time of a time-service answer, as yyyy/mm/dd,
// or "1900/01/01" when the answer holds no usable time (before 2021).
QString DateFromTimeServiceAnswer(const QString& answer);

// Asks the time service for the current time and sets ServerDate.
void serbertime(Client& c);

} // namespace tsukikage
