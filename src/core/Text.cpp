/*
 * Moves a start index and an end index inward past U+0020 only, and returns the text between them.
 */
#include "core/Text.h"

namespace tsukikage {

QString TrimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == u' ')
        ++start;
    while (end > start && text[end - 1] == u' ')
        --end;
    return text.mid(start, end - start);
}

} // namespace tsukikage
