/*
 * Turns a provider name and connection string into a kind key, then turns that key into the
 * dialect's server date, date quoting, identity query and kind name from a fixed table; a key with
 * no row gets the table's last, key-less row.
 */
#include "db/DbDialect.h"

namespace tcpsrv {

QString dbKindKey(const QString& providerName, const QString& connectionString) {
    // Matches anywhere after the first character, in any case: "Provider=PostgreSQL;..." is found
    // at 9 and gives "POSTGRE". Otherwise the first seven characters are upper-cased, so
    // "SQLOLEDB.1" gives "SQLOLED".
    if (connectionString.indexOf(QLatin1String("PostgreSQL"), 0, Qt::CaseInsensitive) > 0)
        return QStringLiteral("POSTGRE");
    return providerName.left(7).toUpper();
}

DBDialect dialectForKind(const QString& kindKey) {
    struct Row {
        const char* key;
        const char* serverDate;
        const char* dateQuote;
        const char* identity;
        const char* name;
    };
    static const Row rows[] = {
        {"SQLOLED", "getDate()", "'", " SELECT @@IDENTITY AS 'NewRNo' ", "MS_SQL"},
        {"MSDAORA", "SYSDATE", "TO_DATE", " SELECT @@IDENTITY AS 'NewRNo' ", "ORACLE"},
        {"MSDASQL", "now()", "'", " SELECT lastval() AS NewRNo ", "PG_SQL"},
        {"MICROSO", "now()", "#", " SELECT @@IDENTITY AS 'NewRNo' ", "ACCESS"},
        {"POSTGRE", "now()", "'", " SELECT lastval() AS NewRNo ", "PG_SQL"},
        {"SQLITE", "getdate()", "'", " SELECT last_insert_rowid() AS NewRNo ", "SQLITE"},
        {nullptr, "getDate()", "'", " SELECT @@IDENTITY AS 'NewRNo' ", "SQL_DB"},
    };
    const Row* row = rows;
    // The scan stops at the sentinel row (null key), so unknown and empty keys get its defaults.
    while (row->key && kindKey != QLatin1String(row->key))
        ++row;
    DBDialect d;
    d.KindKey = kindKey;
    d.ServerDate = QLatin1String(row->serverDate);
    d.DateQuote = QLatin1String(row->dateQuote);
    d.IdentitySQL = QLatin1String(row->identity);
    d.KindName = QLatin1String(row->name);
    return d;
}

bool isPostgresKind(const QString& kindKey) {
    // MSDASQL counts too, sharing the PostgreSQL row's lastval identity.
    return kindKey == u"POSTGRE" || kindKey == u"MSDASQL";
}

} // namespace tcpsrv
