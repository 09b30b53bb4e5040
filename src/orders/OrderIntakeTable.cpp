/*
 * Keeps the ORDERINTAKE table in the shop database. It creates the table when needed, inserts one
 * row per stored request and looks up whether an intake id from a given server is there.
 */
#include "orders/OrderIntakeTable.h"

#include "db/DbConnection.h"
#include "db/SchemaScripts.h"
#include "db/SqlArgs.h"

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

const QString kLabel = u"OrderIntake"_s;

} // namespace

Expected<void> ensureOrderIntakeTable(DbConnection& db) {
    OpError error;
    // Errors from the table check and from the lookup are labelled OrderIntake.
    if (!ensureShopTable(db, u"ORDERINTAKE"_s, &error)) return error.by(kLabel);
    return {};
}

Expected<void> recordOrderIntake(DbConnection& db, const QString& intakeId, const QString& serverId,
                                 const QString& command, const QString& orderPID) {
    // StoredTime comes from the dialect's server-date expression, so it uses the database's clock
    // and not this machine's.
    const DbResult r = db.executeBound(
        u"INSERT INTO ORDERINTAKE (IntakeId, ServerId, Command, OrderPID, StoredTime) VALUES (?, ?, ?, ?, "_s +
            db.dialect().ServerDate + u")"_s,
        {sqlText(intakeId), sqlText(serverId), sqlText(command), sqlText(orderPID)});
    if (!r.ok()) return r.error();
    return {};
}

Expected<bool> orderIntakeRecorded(DbConnection& db, const QString& intakeId, const QString& serverId) {
    DbResult r = db.executeBound(u"SELECT IntakeId FROM ORDERINTAKE WHERE IntakeId = ? AND ServerId = ?"_s,
                                 {sqlText(intakeId), sqlText(serverId)});
    // next() runs before ok(), so a failed lookup is returned as an error and never as "not
    // recorded".
    const bool found = r.next();
    if (!r.ok()) return r.error().by(kLabel);
    r.close();
    return found;
}

} // namespace tcpsrv
