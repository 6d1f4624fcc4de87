#pragma once

#include "core/Protocol.h"

#include <QLatin1String>

namespace tsukikage {

// Placeholder values of the shared state, each with one meaning. Those taken
// from the protocol's words carry their length: the constructor that measures
// a pointer compares it with null, which GCC cannot evaluate at compile time
// in a sanitizer build.

// ImageKey: the server announces no shared picture.
inline constexpr QLatin1String kNoImage { words::kNone, sizeof words::kNone - 1 };
// ShownImageKey before any picture was shown: differs from every real key.
inline constexpr QLatin1String kStartImage { "start" };
// ReadingCode / ReadingSignal: the reader is silent.
inline constexpr QLatin1String kNoReading { words::kNone, sizeof words::kNone - 1 };
// PlayerName until a match entry sets the decoded nickname.
inline constexpr QLatin1String kDummyPlayer { "dummy" };
// ServerDate when the time service gave no usable date.
inline constexpr QLatin1String kNoDate { "1900/01/01" };

} // namespace tsukikage
