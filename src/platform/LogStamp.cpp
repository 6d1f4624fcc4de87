/*
 * Formats the steady clock's time since its epoch as whole seconds and microseconds.
 */
#include "platform/LogStamp.h"

#include <chrono>

namespace tsukikage {

QString MonotonicStamp()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // Zero padding keeps 5 µs as .000005, not .5.
    return QStringLiteral("t=%1.%2").arg(micros / 1000000).arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace tsukikage
