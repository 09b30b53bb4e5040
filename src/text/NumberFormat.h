#pragma once

#include <QString>

namespace tcpsrv {

// Plain decimal text of a number: 1200, 12.5, -3 (no exponent, no grouping).
QString plainNumberText(double value);

// A number formatted with a numeric pattern of the shop's settings, such as
// the amount format "#,##0" (AmtFmt): "0" a digit always shown, "#" a digit
// shown when significant, "," thousands grouping, "." the decimal point;
// anything before or after the digits stands as written ("$#,##0.00"). The
// value is rounded half away from zero; a negative value gets a leading "-".
// A pattern without digit marks gives the plain number.
QString formatNumber(double value, const QString& pattern);

} // namespace tcpsrv
