#pragma once

#include "base/Expected.h"

#include <QString>

namespace tcpsrv {

class DbConnection;

// ORDERINTAKE: the intake ids of the requests the shop database holds,
// written in the request's own transaction, so a request replayed from the
// intake journal after a crash is never stored twice. Keyed by the intake
// id and the server that took the request.

// Creates the table when the database has none yet (shop databases made
// before it existed), from the table's statements in the schema script.
Expected<void> ensureOrderIntakeTable(DbConnection& db);

// Records the request as stored, inside the caller's transaction.
Expected<void> recordOrderIntake(DbConnection& db, const QString& intakeId, const QString& serverId,
                                 const QString& command, const QString& orderPID);

// Whether the shop database already holds the request.
Expected<bool> orderIntakeRecorded(DbConnection& db, const QString& intakeId, const QString& serverId);

} // namespace tcpsrv
