#pragma once

#include <QString>

namespace tcpsrv {

// The SQL pieces that differ between database kinds.
struct DBDialect {
    QString KindKey;    // the kind-table key ("POSTGRE", "SQLOLED", "SQLITE", ...); empty before SetDBType
    QString ServerDate; // server clock expression, written unquoted
    QString DateQuote = QStringLiteral("'"); // "'", "#" or "TO_DATE"
    QString IdentitySQL; // run right after an insert; first column of its only row is the new identity
    QString KindName;    // informational
};

// The kind key for a connection: "POSTGRE" when the string names PostgreSQL
// after its first character, else the provider's first 7 characters upper-cased.
QString dbKindKey(const QString& providerName, const QString& connectionString);

// The dialect row of a kind key; a key without a row gets the generic row.
DBDialect dialectForKind(const QString& kindKey);

// True for the kinds that speak PostgreSQL ("POSTGRE", "MSDASQL").
bool isPostgresKind(const QString& kindKey);

} // namespace tcpsrv
