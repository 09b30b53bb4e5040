#include "orders/RecordWriter.h"

#include "db/DbConnection.h"
#include "db/SqlLiterals.h"

namespace tcpsrv {

namespace {

QString literal(const ColumnValue& column, const QString& dateQuote) {
    switch (column.kind) {
    case ColumnKind::Text:
        return QuotStr(column.value);
    case ColumnKind::Number:
        return SqlNumber(column.value);
    case ColumnKind::Date:
        return QuotDate(column.value, dateQuote);
    case ColumnKind::Null:
        break;
    }
    return QStringLiteral("NULL");
}

} // namespace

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
    const DbResult inserted =
        connection.execute(buildInsertSql(table, columns, dialect.ServerDate, dialect.DateQuote));
    if (!inserted.ok()) return inserted.error().by(label);
    qint64 id = 0;
    OpError error;
    if (!connection.newIdentity(&id, &error)) return error.by(label);
    rno = id;
    return {};
}

} // namespace tcpsrv
