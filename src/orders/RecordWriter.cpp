#include "orders/RecordWriter.h"

#include "db/DbConnection.h"
#include "db/SqlArgs.h"
#include "db/SqlLiterals.h"

namespace tcpsrv {

namespace {

// The column's value as a bound argument; NULL stays in the text.
SqlArg argOf(const ColumnValue& column) {
    switch (column.kind) {
    case ColumnKind::Text:
        return sqlText(column.value);
    case ColumnKind::Number:
        return sqlNumber(column.value);
    case ColumnKind::Date:
        return sqlDate(column.value);
    case ColumnKind::Null:
        break;
    }
    return sqlNull();
}

QString literal(const ColumnValue& column, const QString& dateQuote) {
    return literalOf(argOf(column), dateQuote);
}

} // namespace

QString buildBoundInsert(const QString& table, std::initializer_list<ColumnValue> columns,
                         const QString& serverDate, SqlArgs* args) {
    QString names = QStringLiteral("INSERT INTO ") + table.toUpper() + QStringLiteral(" ( ");
    QString values = QStringLiteral(" ) VALUES ( ");
    args->clear();
    args->reserve(static_cast<qsizetype>(columns.size()));
    for (const ColumnValue& column : columns) {
        names += u' ' + QLatin1String(column.name) + QStringLiteral(", ");
        if (column.kind == ColumnKind::Null) {
            values += QStringLiteral("NULL, ");
            continue;
        }
        values += QStringLiteral("?, ");
        args->append(argOf(column));
    }
    return names + QStringLiteral(" FileDate ") + values + serverDate + QStringLiteral(") ");
}

QString buildInsertSql(const QString& table, std::initializer_list<ColumnValue> columns,
                       const QString& serverDate, const QString& dateQuote) {
    QString names = QStringLiteral("INSERT INTO ") + table.toUpper() + QStringLiteral(" ( ");
    QString values = QStringLiteral(" ) VALUES ( ");
    for (const ColumnValue& column : columns) {
        names += u' ' + QLatin1String(column.name) + QStringLiteral(", ");
        values += literal(column, dateQuote) + QStringLiteral(", ");
    }
    return names + QStringLiteral(" FileDate ") + values + serverDate + QStringLiteral(") ");
}

Expected<void> insertAndReadIdentity(const QString& label, DbConnection& connection, const QString& table,
                                     std::initializer_list<ColumnValue> columns, QVariant& rno) {
    const DBDialect dialect = connection.dialect();
    SqlArgs args;
    QString sql = buildBoundInsert(table, columns, dialect.ServerDate, &args);
    // PostgreSQL hands the identity back with the insert: no lastval() round trip.
    const bool returning = isPostgresKind(dialect.KindKey);
    if (returning) sql += QStringLiteral("RETURNING RNo");
    DbResult inserted = connection.executeBound(sql, args);
    if (!inserted.ok()) return inserted.error().by(label);
    qint64 id = 0;
    if (returning) {
        const bool read = inserted.next();
        if (!inserted.ok()) return inserted.error().by(label);
        if (!read || inserted.isNull(0))
            return OpError{ErrNo::Database, QStringLiteral("The new row's identity could not be read."),
                           label};
        id = inserted.value(0).toLongLong();
        inserted.close();
    } else {
        OpError error;
        if (!connection.newIdentity(&id, &error)) return error.by(label);
    }
    rno = id;
    return {};
}

} // namespace tcpsrv
