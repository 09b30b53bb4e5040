#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tcpsrv {

// A date in a calendar style ("CCMMDD", "CC/MM/DD" for the Republic-of-China
// year, "YYYY/MM/DD", "YY/MM/DD", or any date pattern), the styles with "/"
// written with sep. Not a date: empty text.
QString formatDateInStyle(const QVariant& value, const QString& style, const QString& sep);

// The date and time a value holds: a date, a date-time, or text that reads
// as one ("2024/01/05", "2024-1-5 14:05", "2024.01.05"). Invalid when it
// holds none.
QDateTime dateTimeOfValue(const QVariant& value);

// The date part of the same; invalid when the value is not a date.
QDate dateOfValue(const QVariant& value);

// Formats a date with a pattern in the style of the Windows date patterns
// ("YYYY/MM", "yyyymmdd", "m/d/yy"): y, m and d runs are date parts, every
// other character stands as written.
QString formatDatePattern(const QDate& date, const QString& pattern);

} // namespace tcpsrv
