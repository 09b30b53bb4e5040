#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tcpsrv {

// Text literal: apostrophes doubled, blanks trimmed, in apostrophes.
// Empty and null give ''.
QString QuotStr(const QVariant& value);

// Date literal in the current dialect's form ('...', #...# or TO_DATE(...)),
// formatted "YYYY/MM/DD hh:mm:ss"; "NULL" when the value is no date.
QString QuotDate(const QVariant& value);
// The same with an explicit date quote ("'", "#" or "TO_DATE").
QString QuotDate(const QVariant& value, const QString& dateQuote);

// A number as SQL text: the numeric value of the value's text (empty or
// non-numeric gives 0), plain decimal with "." and no quotes.
QString SqlNumber(const QVariant& value);

// Plain decimal text of a number: 1200, 12.5, -3 (no exponent, no grouping).
QString plainNumberText(double value);

} // namespace tcpsrv
