#pragma once

#include <QString>

class QSqlDatabase;

namespace tcpsrv {

// Adds getdate(), now(), left() and right() to an open SQLite connection, so
// the statements written for the other engines run unchanged. getdate() and
// now() give local time as "YYYY/MM/DD hh:mm:ss", the form dates are stored in.
bool registerSqliteFunctions(const QSqlDatabase& db, QString* error);

// LEFT and RIGHT are keywords in SQLite: a call "left(" or "right(" (any
// letter case, blanks allowed before the parenthesis) becomes "left"( and
// "right"(. Text in quotes is left alone.
QString rewriteLeftRightCalls(const QString& sql);

} // namespace tcpsrv
