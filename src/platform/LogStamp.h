#pragma once

#include <QString>

namespace tsukikage {

// "t=SECONDS.MICROS" on the machine's monotonic clock (CLOCK_MONOTONIC, as
// the group server's log), so the client's diagnostic logs and the server's
// can be set side by side.
QString MonotonicStamp();

} // namespace tsukikage
