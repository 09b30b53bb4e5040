#pragma once

#include <QString>

namespace tcpsrv {

// The numeric value at the start of a text, as the Windows run-time's Val
// reads it: leading blanks skipped, an optional sign, digits, an optional
// fraction; reading stops at the first other character. No number gives 0.
double numericValue(const QString& text);

} // namespace tcpsrv
