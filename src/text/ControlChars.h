#pragma once

#include <QString>

namespace tcpsrv {

// True when the text holds a control character (below a blank, or DEL).
bool hasControlCharacters(const QString& text);

// The text with every control character written out: CR as "\r", LF as
// "\n", TAB as "\t", any other as "\xNN". A client's text written this way
// can never start a line of its own in a log.
QString escapeControlCharacters(const QString& text);

} // namespace tcpsrv
