#pragma once

#include "base/Expected.h"

#include <QString>
#include <QVariant>

#include <initializer_list>

namespace tcpsrv {

class DbConnection;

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

// Runs the insert on the connection, then the dialect's identity query on the
// same connection, and sets rno to the new row's identity. A failure comes
// back under the label; rno is then untouched.
Expected<void> insertAndReadIdentity(const QString& label, DbConnection& connection, const QString& table,
                                     std::initializer_list<ColumnValue> columns, QVariant& rno);

} // namespace tcpsrv
