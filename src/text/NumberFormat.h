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
// A pattern without digit marks gives the plain number. A pattern may have
// up to three sections separated by ";": positive, negative (used without a
// sign, as in "#,##0;(#,##0)") and zero.
QString formatNumber(double value, const QString& pattern);

// The value as the pattern shows it, rounded to the pattern's decimals
// (1299.6 with "#,##0" is 1300): what a sum of shown amounts adds up to.
double numberAsFormatted(double value, const QString& pattern);

} // namespace tcpsrv
