#pragma once

#include <QString>
#include <QVariant>

namespace tcpsrv {

// Date display in the shop's calendar style ("CCMMDD", "CC/MM/DD" for the
// Republic-of-China year, "YYYY/MM/DD", "YY/MM/DD", or any date pattern).
// Without a style the Calendar setting is used, with the DateSep setting
// between the parts. Not a date: empty text.
QString DBDateDisp(const QVariant& value, const QString& style = QString());

// An amount in the shop's amount format (AmtFmt, "#,##0" by default).
QString formatAmount(double value);
// An amount rounded as the amount format shows it.
double amountAsShown(double value);

} // namespace tcpsrv
