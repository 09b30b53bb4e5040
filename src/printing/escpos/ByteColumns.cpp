#include "printing/escpos/ByteColumns.h"

#include "db/SqlLiterals.h"
#include "text/Big5.h"

namespace tcpsrv {

namespace {

// Number of UTF-16 units at the start of the text whose code page bytes fit
// in `width`. Counting whole characters keeps a two-byte character together.
qsizetype fittingLength(const QString& text, int width) {
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const qsizetype w = big5Width(QStringView(text).mid(i, len));
        if (used + w > width) break;
        used += w;
        i += len;
    }
    return i;
}

QString pad(const QString& text, int width, bool left) {
    const QString fitted = leftBytes(text, width);
    const qsizetype blanks = width - big5Width(fitted);
    if (blanks <= 0 || big5Width(text) > width) return fitted; // a cut text gets no blanks
    const QString spaces(blanks, QLatin1Char(' '));
    return left ? fitted + spaces : spaces + fitted;
}

} // namespace

QString leftBytes(const QString& text, int width) {
    if (width <= 0) return {};
    return text.left(fittingLength(text, width));
}

QString midBytes(const QString& text, int width) {
    if (width <= 0) return text;
    return text.mid(fittingLength(text, width));
}

QString AlignLeftBytes(const QString& text, int width) {
    return pad(text, width, true);
}
QString AlignRightBytes(const QString& text, int width) {
    return pad(text, width, false);
}
QString AlignLeftBytes(double value, int width) {
    return AlignLeftBytes(plainNumberText(value), width);
}
QString AlignRightBytes(double value, int width) {
    return AlignRightBytes(plainNumberText(value), width);
}

} // namespace tcpsrv
