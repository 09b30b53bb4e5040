#pragma once

#include "text/NumberFormat.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tcpsrv {

// Text literal: apostrophes doubled, blanks trimmed, in apostrophes.
// Empty and null give ''.
QString QuotStr(const QVariant& value);

// Date literal in a dialect's form (dateQuote "'", "#" or "TO_DATE"),
// formatted "YYYY/MM/DD hh:mm:ss"; "NULL" when the value is no date.
QString QuotDate(const QVariant& value, const QString& dateQuote);

// A number as SQL text: the numeric value of the value's text (empty or
// non-numeric gives 0), plain decimal with "." and no quotes.
QString SqlNumber(const QVariant& value);

} // namespace tcpsrv
