/*
 * Moves two indices inward past U+0020 only; text made only of blanks gives an empty string.
 */
#include "text/Blanks.h"

namespace tcpsrv {

QString trimBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == QLatin1Char(' '))
        ++start;
    while (end > start && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(start, end - start);
}

} // namespace tcpsrv
