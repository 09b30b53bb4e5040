#pragma once

#include "base/ErrorRecord.h"

#include <QString>
#include <QStringList>

namespace tcpsrv {

class DbConnection;

// The script that creates every shop table for a database kind: SQLite for
// "SQLITE", PostgreSQL (with getnonext) for the PostgreSQL kinds, SQL Server
// (with getNoNext) for the others.
QString shopSchemaScript(const QString& kindKey);

// The demo shop's rows (plain INSERTs for every engine).
QString demoShopScript();

// Runs every statement of a script on the connection; stops at the first failure.
bool runSqlScript(DbConnection& connection, const QString& script, OpError* error);

// Splits a script into statements at ";" and at "GO" lines, keeping quoted
// text, dollar-quoted bodies and comments whole.
QStringList splitSqlScript(const QString& script);

// Runs the schema script of the connection's kind on it.
bool createShopSchema(DbConnection& connection, OpError* error);

// Whether the connection's database has the table.
bool shopTableExists(DbConnection& connection, const QString& table);
// Creates the table (and its indexes) when the database has none yet (shop
// databases made before it existed), from its statements in the schema
// script, so a new database and an old one brought up to date get the same
// table. Another server on the same database making it meanwhile is no
// failure.
bool ensureShopTable(DbConnection& connection, const QString& table, OpError* error);

// The schema's spelling of a table or column name given in any case
// ("ordertime" gives "OrderTime"); empty when the schema has no such name.
QString schemaSpelling(const QString& name);

} // namespace tcpsrv
