#pragma once

#include <QString>

namespace tcpsrv {

class DbConnection;

// The description of a code of a code type in xxCODE (main connection).
// True with dscp filled when the row exists; false leaves dscp unchanged.
bool getCodeDscp(DbConnection& connection, const QString& codeType, const QString& code, QString& dscp);

} // namespace tcpsrv
