#pragma once

#include <QByteArray>
#include <QString>

namespace tsukikage {

// The server's ASCII text form: each character becomes four symbols from
// "0-9A-F" plus the markers "g" and "h", carrying its code page 932 code
// ("hhhD" for 0x0D, "gg4F" for 0x4F, "82CD" for は).

// The encoded form of text. A character code page 932 cannot represent
// encodes as "?" (gg3F).
QString EncodeServerText(const QString& text);

// The text of an encoded form. Never fails: unknown symbols count as 0, a
// short tail is dropped, and a group that is not a code page 932 character
// decodes to U+FFFD.
QString DecodeServerText(const QString& encoded);

// Text as code page 932 bytes, the form of the client's local text files; a
// character the code page cannot represent becomes "?".
QByteArray ToCodePage932(const QString& text);

// Code page 932 bytes as text; a byte sequence that is no character becomes U+FFFD.
QString FromCodePage932(const QByteArray& bytes);

} // namespace tsukikage
