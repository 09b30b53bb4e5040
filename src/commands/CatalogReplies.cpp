#include "commands/CatalogReplies.h"

#include "db/DbConnection.h"
#include "db/ReplyContext.h"
#include "db/SqlLiterals.h"
#include "logs/ErrorLog.h"
#include "text/Blanks.h"

#include <QRegularExpression>
#include <QStringList>

namespace tcpsrv {

namespace {

const QChar kTab = QChar(9);
const QChar kEtx = QChar(3);

enum class Catalogue { SqlServer, SQLite, PostgreSQL, None };

Catalogue catalogueOf(DbConnection& db) {
    if (db.providerName().left(7).toUpper() == u"SQLOLED") return Catalogue::SqlServer;
    if (db.driverName() == u"QSQLITE") return Catalogue::SQLite;
    const QString kind = db.kindKey();
    if (kind == u"POSTGRE" || kind == u"MSDASQL") return Catalogue::PostgreSQL;
    return Catalogue::None;
}

QString line(const QStringList& fields) {
    return u';' + fields.join(kTab);
}

// ---- columns ----

// "VARCHAR(20)" gives VARCHAR and 20; "NUMERIC(14,2)" keeps its precision in
// the type, as SQL Server's decimal(10,2) does; no length gives 0.
void splitDeclaredType(const QString& declared, QString* type, QString* size) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*([^(]*?)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\))?\\s*$"));
    const auto m = re.match(declared);
    if (!m.hasMatch()) {
        *type = declared;
        *size = QStringLiteral("0");
        return;
    }
    *type = m.captured(1);
    const QString upper = type->toUpper();
    if ((upper == u"NUMERIC" || upper == u"DECIMAL") && !m.captured(2).isEmpty()) {
        *type += u'(' + m.captured(2) + u',' +
                 (m.captured(3).isEmpty() ? QStringLiteral("0") : m.captured(3)) + u')';
    }
    *size = m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2);
}

void sqlServerColumns(ReplyContext& c, const QString& table) {
    QString sql = QStringLiteral("SELECT name, id FROM sysobjects WHERE sysobjects.type = 'U'") +
                  QStringLiteral(" And Status > 0 ");
    if (!table.isEmpty()) sql += QStringLiteral(" And name = ") + QuotStr(table);
    sql += QStringLiteral(" order by Name ");
    DbResult tables = c.db.execute(sql);
    QList<QPair<QString, QString>> found;
    while (tables.next())
        found.append({tables.text(0), tables.text(1)});
    for (const auto& [name, id] : found) {
        DbResult cols =
            c.db.execute(QStringLiteral("SELECT  syscolumns.name as columnName,syscolumns.xprec ,") +
                         QStringLiteral(" syscolumns.xscale, syscolumns.length,systypes.name AS DataType ") +
                         QStringLiteral(" FROM syscolumns left join systypes  ") +
                         QStringLiteral(" on syscolumns.xusertype = systypes.xusertype  ") +
                         QStringLiteral(" WHERE syscolumns.id = ") + id + QStringLiteral(" order by colid"));
        while (cols.next()) {
            QString type = cols.text(QStringLiteral("DataType"));
            qint64 size = cols.value(QStringLiteral("length")).toLongLong();
            const QString upper = type.toUpper();
            if (upper == u"NUMERIC" || upper == u"DECIMAL")
                type += u'(' + cols.text(QStringLiteral("xprec")) + u',' +
                        cols.text(QStringLiteral("xscale")) + u')';
            if (upper == u"NVARCHAR" || upper == u"NCHAR") size /= 2; // characters, not bytes
            if (!c.send(line({name, cols.text(QStringLiteral("columnName")), type, QString::number(size)})))
                return;
        }
    }
}

QStringList sqliteTables(ReplyContext& c, const QString& table) {
    QString sql = QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    if (!table.isEmpty()) sql += QStringLiteral(" AND upper(name) = ") + QuotStr(table);
    sql += QStringLiteral(" ORDER BY name");
    DbResult r = c.db.execute(sql);
    QStringList names;
    while (r.next())
        names << r.text(0);
    return names;
}

void sqliteColumns(ReplyContext& c, const QString& table) {
    for (const QString& name : sqliteTables(c, table)) {
        DbResult cols = c.db.execute(QStringLiteral("SELECT name, type FROM pragma_table_info(") +
                                     QuotStr(name) + QStringLiteral(") ORDER BY cid"));
        while (cols.next()) {
            QString type, size;
            splitDeclaredType(cols.text(1), &type, &size);
            if (!c.send(line({name, cols.text(0), type, size}))) return;
        }
    }
}

// Names are kept as PostgreSQL keeps them (lower case unless quoted).
void postgresColumns(ReplyContext& c, const QString& table) {
    QString sql =
        QStringLiteral("SELECT c.table_name, c.column_name, c.data_type, c.character_maximum_length,"
                       " c.numeric_precision, c.numeric_scale, t.typlen"
                       " FROM information_schema.columns c"
                       " JOIN information_schema.tables tb ON tb.table_schema = c.table_schema AND "
                       "tb.table_name = c.table_name"
                       " LEFT JOIN pg_catalog.pg_type t ON t.typname = c.udt_name"
                       " AND t.typnamespace = 'pg_catalog'::regnamespace"
                       " WHERE c.table_schema = current_schema() AND tb.table_type = 'BASE TABLE'");
    if (!table.isEmpty()) sql += QStringLiteral(" AND upper(c.table_name) = ") + QuotStr(table);
    sql += QStringLiteral(" ORDER BY c.table_name, c.ordinal_position");
    DbResult cols = c.db.execute(sql);
    while (cols.next()) {
        QString type = cols.text(2);
        QString size;
        if (!cols.isNull(3)) {
            size = cols.text(3);
        } else if (type == u"numeric" && !cols.isNull(4)) {
            type += u'(' + cols.text(4) + u',' + cols.text(5) + u')';
            size = cols.text(4);
        } else {
            const qint64 length = cols.value(6).toLongLong();
            size = QString::number(length > 0 ? length : 0);
        }
        if (!c.send(line({cols.text(0), cols.text(1), type, size}))) return;
    }
}

// ---- indexes ----

// Streams (table, index, column) rows already in order and numbers the
// indexes within each table; an index without key columns keeps its number
// but sends nothing.
class IndexLines {
public:
    explicit IndexLines(ReplyContext& c) : c_(c) {}

    bool add(const QString& table, const QString& index, const QString& column) {
        if (table != table_ || index != index_) {
            if (!flush()) return false;
            if (table != table_) number_ = 0;
            table_ = table;
            index_ = index;
            ++number_;
        }
        if (!column.isEmpty()) columns_ << column;
        return true;
    }
    bool flush() {
        if (index_.isEmpty() || columns_.isEmpty()) {
            columns_.clear();
            return true;
        }
        const bool sent = c_.send(line({table_, QString::number(number_), index_, columns_.join(u'+')}));
        columns_.clear();
        return sent;
    }

private:
    ReplyContext& c_;
    QString table_;
    QString index_;
    int number_ = 0;
    QStringList columns_;
};

void sqlServerIndexes(ReplyContext& c, const QString& table) {
    QString sql =
        QStringLiteral("select sysobjects.name as TableName, sysindexes.id as TableID, ") +
        QStringLiteral(" sysindexes.indid as IndexID , sysindexes.name as IndexName From sysindexes") +
        QStringLiteral(" left join sysobjects on sysindexes.id = sysobjects.id ") +
        QStringLiteral(" WHERE sysobjects.type = 'U' and sysobjects.status > 0 and indid <> 0");
    if (!table.isEmpty()) sql += QStringLiteral(" And sysobjects.name = ") + QuotStr(table);
    sql += QStringLiteral(" order by sysobjects.name ");
    DbResult r = c.db.execute(sql);
    struct Index {
        QString table, tableId, indexId, name;
    };
    QList<Index> indexes;
    while (r.next())
        indexes.append({r.text(QStringLiteral("TableName")), r.text(QStringLiteral("TableID")),
                        r.text(QStringLiteral("IndexID")), r.text(QStringLiteral("IndexName"))});
    IndexLines out(c);
    for (const Index& ix : indexes) {
        DbResult keys = c.db.execute(
            QStringLiteral(" select syscolumns.name  from  dbo.sysindexkeys") +
            QStringLiteral(" left join syscolumns ") +
            QStringLiteral(
                " on (sysindexkeys.id = syscolumns.id and sysindexkeys.colid = syscolumns.colid )") +
            QStringLiteral(" Where sysindexkeys.ID = ") + ix.tableId +
            QStringLiteral("   And sysindexkeys.indid = ") + ix.indexId);
        if (!out.add(ix.table, ix.name, QString())) return;
        while (keys.next())
            out.add(ix.table, ix.name, keys.text(0));
    }
    out.flush();
}

void sqliteIndexes(ReplyContext& c, const QString& table) {
    IndexLines out(c);
    for (const QString& name : sqliteTables(c, table)) {
        DbResult list = c.db.execute(QStringLiteral("SELECT name FROM pragma_index_list(") + QuotStr(name) +
                                     QStringLiteral(") ORDER BY name"));
        QStringList indexes;
        while (list.next())
            indexes << list.text(0);
        for (const QString& index : indexes) {
            if (!out.add(name, index, QString())) return;
            DbResult keys = c.db.execute(QStringLiteral("SELECT name FROM pragma_index_info(") +
                                         QuotStr(index) + QStringLiteral(") ORDER BY seqno"));
            while (keys.next())
                out.add(name, index, keys.text(0));
        }
    }
    out.flush();
}

void postgresIndexes(ReplyContext& c, const QString& table) {
    QString sql =
        QStringLiteral("SELECT t.relname, i.relname, a.attname"
                       " FROM pg_catalog.pg_index x"
                       " JOIN pg_catalog.pg_class t ON t.oid = x.indrelid"
                       " JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid"
                       " JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace"
                       " CROSS JOIN LATERAL unnest(x.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord)"
                       " LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum"
                       " WHERE n.nspname = current_schema() AND t.relkind = 'r'");
    if (!table.isEmpty()) sql += QStringLiteral(" AND upper(t.relname) = ") + QuotStr(table);
    sql += QStringLiteral(" ORDER BY t.relname, i.relname, k.ord");
    DbResult keys = c.db.execute(sql);
    IndexLines out(c);
    while (keys.next()) {
        if (!out.add(keys.text(0), keys.text(1), keys.text(2))) return;
    }
    out.flush();
}

// The part of the data after the skipped characters, as the table asked for.
QString requestedTable(const QString& data, int skipped) {
    return trimBlanks(data.mid(skipped)).toUpper();
}

} // namespace

bool MsgLFldSchema(ReplyContext& c) {
    c.failure.clear();
    if (c.data.size() < 6) {
        c.failure = QStringLiteral("指令格式錯誤");
        return false;
    }
    const QString table = requestedTable(c.data, 6);
    const Catalogue kind = catalogueOf(c.db);
    const QString title =
        (kind == Catalogue::SqlServer ? QStringLiteral("Table Name") : QStringLiteral("TableName")) + kTab +
        QStringLiteral("Field Name") + kTab + QStringLiteral("Type") + kTab + QStringLiteral("Size");
    // Past the title a catalogue fault only shortens the list.
    if (!c.send(c.header(QStringLiteral("SCHEMA")) + QStringLiteral("00000000") + title)) return false;
    switch (kind) {
    case Catalogue::SqlServer:
        sqlServerColumns(c, table);
        break;
    case Catalogue::SQLite:
        sqliteColumns(c, table);
        break;
    case Catalogue::PostgreSQL:
        postgresColumns(c, table);
        break;
    case Catalogue::None:
        break;
    }
    if (c.clientGone) return false;
    return c.send(QString(kEtx));
}

bool MsgListIndex(ReplyContext& c) {
    c.failure.clear();
    if (c.data.size() < 9) {
        c.failure = QStringLiteral("指令格式錯誤");
        return false;
    }
    const QString table = requestedTable(c.data, 9);
    const Catalogue kind = catalogueOf(c.db);
    const QString title = QStringLiteral("TableName") + kTab + QStringLiteral("Index No") + kTab +
                          QStringLiteral("Index Name") + kTab + QStringLiteral("Field");
    if (!c.send(c.header(QStringLiteral("SCHEMA")) + QStringLiteral("00000000") + title)) return false;
    switch (kind) {
    case Catalogue::SqlServer:
        sqlServerIndexes(c, table);
        break;
    case Catalogue::SQLite:
        sqliteIndexes(c, table);
        break;
    case Catalogue::PostgreSQL:
        postgresIndexes(c, table);
        break;
    case Catalogue::None:
        break;
    }
    if (c.clientGone) return false;
    return c.send(QString(kEtx));
}

} // namespace tcpsrv
