#pragma once

#include "base/Expected.h"

#include <QString>

namespace tcpsrv {

class DbConnection;
struct BusinessDay;

// A ticket or slip number as printed and marked on items: at least four digits.
QString fourDigits(qint64 number);

// Draws the next number of a code for the period the way the database kind
// wants it: the table update where the server date is now() and on SQLite,
// the database-side routine elsewhere. A failure carries the routine's name
// ("getNoMDB", "getNoNext") as its label.
Expected<qint64> drawNumber(DbConnection& connection, const QString& noCode, const QString& noBy);

// The next order-slip number (code "O") of the numbering period. When the
// numbering fails, an audit row "點單自動跳號錯誤:" + period is written and
// the failure comes back; the slip goes on with number 0.
Expected<qint64> drawOrderSlipNumber(DbConnection& connection, const BusinessDay& day);

} // namespace tcpsrv
