#pragma once

#include <QString>

namespace tcpsrv {

// Columns on a receipt printer count bytes of code page 950: a Chinese
// character is two bytes and two columns wide, an ASCII character one.

// The text fitted into `width` bytes, padded with blanks on the right.
// A longer text is cut at `width` bytes and gets no blanks; a Chinese
// character that the cut would halve is dropped whole, so the result may
// then be one byte short.
QString AlignLeftBytes(const QString& text, int width);
// Numbers are fitted in their plain decimal form (12.5, -160).
QString AlignLeftBytes(double value, int width);

// The same, padded with blanks on the left.
QString AlignRightBytes(const QString& text, int width);
QString AlignRightBytes(double value, int width);

// The leading whole characters of the text that fit in `width` bytes.
QString leftBytes(const QString& text, int width);

// The rest of the text after leftBytes(text, width).
QString midBytes(const QString& text, int width);

} // namespace tcpsrv
