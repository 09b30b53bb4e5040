#pragma once

#include <QString>

namespace tcpsrv {

// Hides the value of every password item, whatever its spelling or letter
// case: "Password=" and "PWD=" of a connection string, and any name ending in
// them ("LoginPWD=", "UserPWD='x'" in a statement). The value becomes "***"
// (a quoted value keeps its quotes), so no log line carries a secret.
QString maskSecrets(const QString& text);

// A statement with every literal hidden: text in quotes becomes '***' and
// each number ***, so a statement can be logged without the values it carries.
QString maskSqlLiterals(const QString& sql);

} // namespace tcpsrv
