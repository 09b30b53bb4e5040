#pragma once

#include <QString>

namespace tcpsrv {

class DbConnection;

// Adds one row to xxAPLOG (on the main connection) with this server's user
// id and workstation name; the Remark column is written only when a remark
// is given. A failure writes the error entry "WriteAPLog"; the caller is not told.
void WriteAPLog(DbConnection& connection, const QString& progId, const QString& actionId,
                const QString& logMsg, const QString& remark = QString());

// The INSERT statement WriteAPLog sends.
QString auditInsertSql(const QString& serverDate, const QString& progId, const QString& actionId,
                       const QString& logMsg, const QString& remark);

} // namespace tcpsrv
