#pragma once

#include <QByteArray>

namespace tsukikage::test {

// A 16-bit mono WAV file of silence, `milliseconds` long.
QByteArray SilentWav(int milliseconds);

} // namespace tsukikage::test
