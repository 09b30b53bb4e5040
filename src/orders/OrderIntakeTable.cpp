#include "orders/OrderIntakeTable.h"

#include "db/DbConnection.h"
#include "db/SchemaScripts.h"
#include "db/SqlLiterals.h"

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

const QString kLabel = u"OrderIntake"_s;

bool tableExists(DbConnection& db) {
    DbResult probe = db.execute(u"SELECT COUNT(*) FROM ORDERINTAKE WHERE 1 = 0"_s);
    if (!probe.ok()) return false;
    probe.close();
    return true;
}

} // namespace

Expected<void> ensureOrderIntakeTable(DbConnection& db) {
    if (tableExists(db)) return {};
    for (const QString& statement : splitSqlScript(shopSchemaScript(db.kindKey()))) {
        if (!statement.contains(QLatin1String("ORDERINTAKE"), Qt::CaseInsensitive)) continue;
        DbResult r = db.execute(statement);
        // Another server on the same shop database may have made it meanwhile.
        if (!r.ok() && !tableExists(db)) return r.error().by(kLabel);
    }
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
