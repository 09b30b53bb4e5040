#pragma once

#include "base/Expected.h"
#include "db/DbConnection.h"
#include "db/SqlArgs.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace tcpsrv {

// How a record field is written into an INSERT.
enum class ColumnKind {
    Text,   // QuotStr: apostrophes doubled, blanks trimmed, empty gives ''
    Number, // plain decimal of the numeric value, empty or non-numeric gives 0
    Date,   // QuotDate: empty or non-date gives NULL
    Null,   // the bare keyword NULL, whatever the field holds
};

struct ColumnValue {
    const char* name;
    ColumnKind kind;
    QVariant value;
};

// The INSERT of one row: "INSERT INTO TABLE ( " + " Col, " ... + " FileDate "
// + " ) VALUES ( " + each value and ", " + the server date + ") ".
QString buildInsertSql(const QString& table, std::initializer_list<ColumnValue> columns,
                       const QString& serverDate, const QString& dateQuote);

// The same INSERT with a "?" for each value (NULL and the server date stay
// in the text), and the values to bind in args.
QString buildBoundInsert(const QString& table, std::initializer_list<ColumnValue> columns,
                         const QString& serverDate, SqlArgs* args);
QString buildBoundInsert(const QString& table, const QList<ColumnValue>& columns, const QString& serverDate,
                         SqlArgs* args);

// Runs the insert on the connection as a bound statement, then the dialect's identity query on the
// same connection, and sets rno to the new row's identity. A failure comes
// back under the label; rno is then untouched.
Expected<void> insertAndReadIdentity(const QString& label, DbConnection& connection, const QString& table,
                                     std::initializer_list<ColumnValue> columns, QVariant& rno);
Expected<void> insertAndReadIdentity(const QString& label, DbConnection& connection, const QString& table,
                                     const QList<ColumnValue>& columns, QVariant& rno);

// Runs the statements before, then inserts the rows in their order and
// gives each its new identity in rnos. On PostgreSQL all go in one batch
// and the inserts hand their identities back with them (one round trip);
// elsewhere they run one by one, the inserts as insertAndReadIdentity does.
// A failure of a statement before comes back as it is, one of an insert
// under the label; what was stored before it is then the caller's
// transaction's to take back.
Expected<void> insertAllAndReadIdentities(const QString& label, DbConnection& connection,
                                          const QString& table, const QList<QList<ColumnValue>>& rows,
                                          QList<QVariant>* rnos, const QList<BoundStatement>& before = {});

} // namespace tcpsrv
