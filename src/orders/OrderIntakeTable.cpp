#include "orders/OrderIntakeTable.h"

#include "db/DbConnection.h"
#include "db/SchemaScripts.h"
#include "db/SqlLiterals.h"

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

const QString kLabel = u"OrderIntake"_s;

} // namespace

Expected<void> ensureOrderIntakeTable(DbConnection& db) {
    OpError error;
    if (!ensureShopTable(db, u"ORDERINTAKE"_s, &error)) return error.by(kLabel);
    return {};
}

Expected<void> recordOrderIntake(DbConnection& db, const QString& intakeId, const QString& serverId,
                                 const QString& command, const QString& orderPID) {
    const DbResult r =
        db.execute(u"INSERT INTO ORDERINTAKE (IntakeId, ServerId, Command, OrderPID, StoredTime) VALUES ("_s +
                   QuotStr(intakeId) + u", "_s + QuotStr(serverId) + u", "_s + QuotStr(command) + u", "_s +
                   QuotStr(orderPID) + u", "_s + db.dialect().ServerDate + u")"_s);
    if (!r.ok()) return r.error();
    return {};
}

Expected<bool> orderIntakeRecorded(DbConnection& db, const QString& intakeId, const QString& serverId) {
    DbResult r = db.execute(u"SELECT IntakeId FROM ORDERINTAKE WHERE IntakeId = "_s + QuotStr(intakeId) +
                            u" AND ServerId = "_s + QuotStr(serverId));
    const bool found = r.next();
    if (!r.ok()) return r.error().by(kLabel);
    r.close();
    return found;
}

} // namespace tcpsrv
