#pragma once

#include <QString>

namespace tcpsrv {

class DbConnection;

// Reads a shop parameter from xxPARAM (on the main connection). True with the
// value when the row exists and its value is not empty; false leaves value as
// it was when the row is missing, and empties it when the row's value is
// empty or null. Callers set their default on false.
bool getParamValue(DbConnection& connection, const QString& paramId, QString& value);

} // namespace tcpsrv
