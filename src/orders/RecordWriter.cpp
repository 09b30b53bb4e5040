/*
 * Builds INSERT statements from lists of named, typed column values and runs them, reading back
 * each new row's identity. Each value's ColumnKind picks its bound argument through argOf: NULL
 * columns stay in the SQL text, and the server-date expression always closes the list as FileDate.
 * insertAndReadIdentity writes one row, reading the identity through RETURNING on PostgreSQL or
 * the connection's identity query elsewhere. insertAllAndReadIdentities writes many rows after
 * some leading statements, batching them all on PostgreSQL. Failures of inserts carry the caller's
 * label; failures of the leading statements do not.
 */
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
        // Null falls out of the switch, so it and any kind not listed end in sqlNull().
        break;
    }
    return sqlNull();
}

QString literal(const ColumnValue& column, const QString& dateQuote) {
    // Inlines the value as SQL text, with dateQuote deciding how dates are quoted, instead of
    // binding it.
    return literalOf(argOf(column), dateQuote);
}

} // namespace

QString buildBoundInsert(const QString& table, std::initializer_list<ColumnValue> columns,
                         const QString& serverDate, SqlArgs* args) {
    return buildBoundInsert(table, QList<ColumnValue>(columns), serverDate, args);
}

QString buildBoundInsert(const QString& table, const QList<ColumnValue>& columns, const QString& serverDate,
                         SqlArgs* args) {
    // The table name is upper-cased; column names go in exactly as given.
    QString names = QStringLiteral("INSERT INTO ") + table.toUpper() + QStringLiteral(" ( ");
    QString values = QStringLiteral(" ) VALUES ( ");
    // args is cleared first, so one SqlArgs can be reused across inserts.
    args->clear();
    args->reserve(columns.size());
    for (const ColumnValue& column : columns) {
        names += u' ' + QLatin1String(column.name) + QStringLiteral(", ");
        // A Null column takes no placeholder, so args holds one entry per non-Null column, in
        // column order.
        if (column.kind == ColumnKind::Null) {
            values += QStringLiteral("NULL, ");
            continue;
        }
        values += QStringLiteral("?, ");
        args->append(argOf(column));
    }
    // Every column is followed by ", ", and FileDate and the server date end the two lists. Text
    // column A and Null column B give "INSERT INTO T (  A,  B,  FileDate  ) VALUES ( ?, NULL, " +
    // serverDate + ") " with one argument.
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
    return insertAndReadIdentity(label, connection, table, QList<ColumnValue>(columns), rno);
}

namespace {

// The identity an insert handed back with RETURNING.
Expected<qint64> returnedIdentity(const QString& label, DbResult& inserted) {
    // ok() is checked both before and after next(), so both a failed insert and a failed fetch
    // come back under the label.
    if (!inserted.ok()) return inserted.error().by(label);
    const bool read = inserted.next();
    if (!inserted.ok()) return inserted.error().by(label);
    // Having no row, or a NULL in the first column, counts as a failure, because the identity
    // would be unknown.
    if (!read || inserted.isNull(0))
        return OpError{ErrNo::Database, QStringLiteral("The new row's identity could not be read."), label};
    const qint64 id = inserted.value(0).toLongLong();
    inserted.close();
    return id;
}

} // namespace

Expected<void> insertAllAndReadIdentities(const QString& label, DbConnection& connection,
                                          const QString& table, const QList<QList<ColumnValue>>& rows,
                                          QList<QVariant>* rnos, const QList<BoundStatement>& before) {
    rnos->clear();
    const DBDialect dialect = connection.dialect();
    // Batching is used only on PostgreSQL and with two statements or more; otherwise each
    // statement runs alone and each insert reads its identity on its own.
    if (!isPostgresKind(dialect.KindKey) || before.size() + rows.size() < 2) {
        for (const BoundStatement& statement : before) {
            const DbResult done = connection.executeBound(statement.sql, statement.args);
            // A failure of a leading statement comes back without the label.
            if (!done.ok()) return done.error();
        }
        for (const QList<ColumnValue>& columns : rows) {
            QVariant rno;
            if (Expected<void> added = insertAndReadIdentity(label, connection, table, columns, rno); !added)
                return added;
            rnos->append(rno);
        }
        return {};
    }
    // The leading statements go first in the batch, so answer i matches statement i.
    QList<BoundStatement> batch = before;
    batch.reserve(before.size() + rows.size());
    for (const QList<ColumnValue>& columns : rows) {
        BoundStatement insert;
        insert.sql = buildBoundInsert(table, columns, dialect.ServerDate, &insert.args) +
                     QStringLiteral("RETURNING RNo");
        batch.append(std::move(insert));
    }
    QList<DbResult> answers = connection.executeBatch(batch);
    // All leading answers are checked before any identity is read, so a failed update stops the
    // write even when the inserts ran.
    for (qsizetype i = 0; i < before.size(); ++i)
        if (!answers[i].ok()) return answers[i].error();
    for (qsizetype i = before.size(); i < answers.size(); ++i) {
        const Expected<qint64> id = returnedIdentity(label, answers[i]);
        if (!id) return id.error();
        rnos->append(*id);
    }
    return {};
}

Expected<void> insertAndReadIdentity(const QString& label, DbConnection& connection, const QString& table,
                                     const QList<ColumnValue>& columns, QVariant& rno) {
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
        const Expected<qint64> returned = returnedIdentity(label, inserted);
        if (!returned) return returned.error();
        id = *returned;
    } else {
        OpError error;
        // The identity is read by a separate query on the same connection, straight after the
        // insert.
        if (!connection.newIdentity(&id, &error)) return error.by(label);
    }
    // rno is set only once the identity has been read; every failure path above leaves it
    // untouched.
    rno = id;
    return {};
}

} // namespace tcpsrv
