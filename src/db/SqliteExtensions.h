#pragma once

#include <QString>

class QSqlDatabase;

namespace tcpsrv {

// Adds getdate(), now(), left() and right() to an open SQLite connection, so
// the statements written for the other engines run unchanged. getdate() and
// now() give local time as "YYYY/MM/DD hh:mm:ss", the form dates are stored in.
bool registerSqliteFunctions(const QSqlDatabase& db, QString* error);

// Library-wide SQLite settings, made once before the first connection
// opens: SQLite's allocation statistics take one process-wide lock on every
// allocation, which the service, the spooler and the query threads would all
// queue on; nothing here reads them.
void configureSqliteLibrary();

// The rowid of the connection's last successful INSERT (what
// "SELECT last_insert_rowid()" answers, without a statement); -1 when the
// handle cannot be had.
qint64 sqliteLastInsertRowid(const QSqlDatabase& db);

// Whether the connection is outside any transaction (sqlite3_get_autocommit):
// 1 outside, 0 inside, -1 when the handle cannot be had. SQLite rolls a
// transaction back by itself when a statement in it is interrupted or meets
// an I/O error, a full disk or too little memory.
int sqliteAutocommit(const QSqlDatabase& db);

// LEFT and RIGHT are keywords in SQLite: a call "left(" or "right(" (any
// letter case, blanks allowed before the parenthesis) becomes "left"( and
// "right"(. Text in quotes is left alone.
QString rewriteLeftRightCalls(const QString& sql);

} // namespace tcpsrv
