#pragma once

#include <QString>

namespace tcpsrv {

class DbConnection;
struct BusinessDay;

// A ticket or slip number as printed and marked on items: at least four digits.
QString fourDigits(qint64 number);

// Draws the next number of a code for the period the way the database kind
// wants it: the table update where the server date is now() and on SQLite,
// the database-side routine elsewhere. procedure names the routine used.
bool drawNumber(DbConnection& connection, const QString& noCode, const QString& noBy, qint64* number,
                QString* procedure);

// The next order-slip number (code "O") of the numbering period. When the
// numbering fails, an audit row "點單自動跳號錯誤:" + period is written and
// the number is 0.
qint64 drawOrderSlipNumber(DbConnection& connection, const BusinessDay& day);

} // namespace tcpsrv
