#pragma once

#include "db/DbResult.h"

#include <QString>

namespace tcpsrv {

// A value as a SELECT row carries it: null gives empty text; numbers in
// plain form (12.5); booleans "True"/"False"; a date with a time of day as
// "YYYY/MM/DD HH:mm:SS", a date alone (or at midnight) as "YYYY/MM/DD";
// anything else as its text.
QString selectValueText(const DbField& field);

// The one-letter type a SELECT type line gives a column: "D" date and time,
// "C" text, "N" anything else.
QString selectTypeLetter(int typeCode);

// A value as a menu section file writes it, by its column type: text as a
// quoted literal ('' for null), a date as a quoted "YYYY/MM/DD hh:mm:ss" or
// NULL, a number in plain form (0 for null), anything else as its text.
QString csvValueText(const DbField& field);

} // namespace tcpsrv
