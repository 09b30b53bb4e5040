#pragma once

#include <QString>

namespace tcpsrv {

// Replaces the value of every "Password=" or "PWD=" item of a connection
// string (any letter case) with "***", so no log line carries a secret.
QString maskSecrets(const QString& text);

} // namespace tcpsrv
