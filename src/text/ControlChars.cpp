/*
 * A control character is any code below 0x20, or 0x7F. Escaping returns the text untouched when
 * there is none, and otherwise rebuilds it character by character.
 */
#include "text/ControlChars.h"

namespace tcpsrv {

namespace {
bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}
} // namespace

bool hasControlCharacters(const QString& text) {
    for (QChar c : text)
        if (isControl(c)) return true;
    return false;
}

QString escapeControlCharacters(const QString& text) {
    if (!hasControlCharacters(text)) return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (!isControl(c)) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            // Other controls get two uppercase hex digits: 0x1B gives \x1B and 0x7F gives \x7F.
            out += QLatin1String("\\x") +
                   QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

} // namespace tcpsrv
