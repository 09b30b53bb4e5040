/*
 * Copies the sign, the digits and the first point into a buffer, skipping blanks and tabs inside,
 * then converts it. " -1 2.5x" gives -12.5, "1.2.3" gives 1.2, and a lone sign gives 0.
 */
#include "text/NumericText.h"

namespace tcpsrv {

double numericValue(const QString& text) {
    QString digits;
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) digits += text[i++];
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
        else if (c == QLatin1Char('.') && !point) {
            point = true;
            digits += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            continue; // Val ignores inner blanks
        else
            break;
    }
    bool ok = false;
    const double v = digits.toDouble(&ok);
    return ok ? v : 0.0;
}

} // namespace tcpsrv
