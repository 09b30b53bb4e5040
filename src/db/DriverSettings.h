#pragma once

#include <QString>

namespace tcpsrv {

// How an ADO connection string is opened with Qt SQL on this platform.
struct DriverSettings {
    QString driver;       // "QSQLITE", "QPSQL" or "QODBC"; empty when refused
    QString databaseName; // SQLite file (local path), catalog, or the ODBC connection string
    QString hostName;
    int port = -1; // one port; a list of them goes among the connect options
    QString userName;
    QString password;
    QString connectOptions;
    QString refusal; // why the string cannot be opened here
};

// The provider named in the string as written ("SQLOLEDB.1"); ADO's default
// "MSDASQL" when the string names none.
QString providerOf(const QString& connectionString);

// Picks the Qt driver and its settings for an ADO connection string.
// oracleDriver is the ODBC driver name used for the MSDAORA provider.
// A SQLite "Data Source" is resolved like a Windows path. A PostgreSQL one
// may list several hosts ("pg1,pg2", with "Port=5432" for all or
// "Port=5432,5433" for each): the link goes to the first that takes writes
// (or to the kind "Target Session Attrs" names), so it follows a fail-over.
DriverSettings translateConnectionString(const QString& connectionString, const QString& oracleDriver);

} // namespace tcpsrv
