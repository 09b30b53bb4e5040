#pragma once

#include "base/Expected.h"
#include "db/SqlArgs.h"

#include <QString>

namespace tcpsrv {

class DbConnection;

// Running numbers from xxNO per number code and period (NoBy, as a rule the
// business date YYYYMMDD). The first number of a period is 1 and leaves 2 in
// the row. Two programs numbering the same code at once never get the same
// number: the row is locked (SQLite: an immediate transaction; PostgreSQL:
// SELECT ... FOR UPDATE; SQL Server: UPDLOCK) until the number is taken.
// All work on the connection given (the main one) and take part in its open
// transaction.

// A number drawn, and its text ("20240105-007").
struct DrawnNumber {
    qint64 number = 0;
    QString text;
};

// For order submission: the way the database kind requires (database-side
// routine, getnonext, or the table update on SQLite and Access). On failure
// one xxAPLOG row names NoCode and NoBy; the failure comes back under the
// label of the routine that failed.
Expected<DrawnNumber> getXXNo(DbConnection& connection, const QString& noCode, const QString& noBy);

// The database-side routine (stored procedure getNoNext; getnonext on the
// PostgreSQL kinds; the table update on SQLite). Fails under "getNoNext".
Expected<DrawnNumber> getNoNext(DbConnection& connection, const QString& noCode, const QString& noBy);

// The table update without a number family. Fails under "getNoMDB".
Expected<DrawnNumber> getNoMDB(DbConnection& connection, const QString& noCode, const QString& noBy);

// The table update with a number family (NoType), on every kind. Fails
// under "getNextNo".
Expected<DrawnNumber> getNextNo(DbConnection& connection, const QString& noType, const QString& noCode,
                                const QString& noBy);

// "20240105-007" up to 999, "202401051234" from 1000 on.
QString formatNoNextStr(const QString& noBy, qint64 number);

// The row query of the table update for a kind, with its row lock
// (noType empty: the variant without a number family).
QString numberRowQuery(const QString& kindKey, const QString& noType, const QString& noCode,
                       const QString& noBy);
// The same with a "?" for each key value, whose arguments are appended to args.
QString numberRowStatement(const QString& kindKey, const QString& noType, const QString& noCode,
                           const QString& noBy, SqlArgs* args);

// The table update on a given connection: the number, or why not (no label).
Expected<qint64> takeNumberByTableUpdate(DbConnection& connection, const QString& noType,
                                         const QString& noCode, const QString& noBy);

} // namespace tcpsrv
