/*
 * Reads the number at the start of a text, as far as it goes: leading spaces and tabs, an optional
 * sign, digits and one decimal point; whatever follows is ignored.
 */
#include "util/LeadingNumber.h"

namespace tsukikage {

double LeadingNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    double value = 0;
    bool any = false;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
        value = value * 10 + (text[i].unicode() - u'0');
        any = true;
        ++i;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        double scale = 0.1;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            value += (text[i].unicode() - u'0') * scale;
            scale /= 10;
            any = true;
            ++i;
        }
    }
    // No digit at all (empty text, "-", "." or letters) gives 0; " -3.5kg" gives -3.5.
    if (!any)
        return 0;
    return negative ? -value : value;
}

} // namespace tsukikage
