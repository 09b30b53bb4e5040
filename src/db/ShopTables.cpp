#include "base/ProcessSettings.h"
#include "db/AuditLog.h"
#include "db/CodeLookup.h"
#include "db/DbConnection.h"
#include "db/Parameters.h"
#include "db/SqlLiterals.h"
#include "logs/ErrorLog.h"

namespace tcpsrv {

bool getParamValue(DbConnection& connection, const QString& paramId, QString& value) {
    DbResult r = connection.execute(QStringLiteral("Select * ") + QStringLiteral(" from xxPARAM") +
                                    QStringLiteral(" WHERE ParamID = ") + QuotStr(paramId));
    if (!r.ok()) {
        QuietError(QStringLiteral("getParamValue"), r.error());
        return false;
    }
    if (!r.next()) {
        if (!r.ok()) QuietError(QStringLiteral("getParamValue"), r.error());
        return false;
    }
    value = r.text(QStringLiteral("ParamValue"));
    r.close();
    return !value.isEmpty();
}

bool getCodeDscp(DbConnection& connection, const QString& codeType, const QString& code, QString& dscp) {
    DbResult r = connection.execute(QStringLiteral("Select * ") + QStringLiteral(" from xxCODE ") +
                                    QStringLiteral(" WHERE CodeType = ") + QuotStr(codeType) +
                                    QStringLiteral("   AND Code = ") + QuotStr(code));
    if (!r.ok()) {
        QuietError(QStringLiteral("getCodeDscp"), r.error());
        return false;
    }
    if (!r.next()) {
        if (!r.ok()) QuietError(QStringLiteral("getCodeDscp"), r.error());
        return false;
    }
    dscp = r.text(QStringLiteral("Dscp"));
    r.close();
    return true;
}

QString auditInsertSql(const QString& serverDate, const QString& progId, const QString& actionId,
                       const QString& logMsg, const QString& remark) {
    const ProcessSettings& g = processSettings();
    const bool withRemark = !remark.isEmpty();
    return QStringLiteral("INSERT INTO xxAPLOG ( ") + QStringLiteral(" UserID, ") +
           QStringLiteral(" LoginWS, ") + QStringLiteral(" ProgID, ") + QStringLiteral(" ActionID, ") +
           QStringLiteral(" LogMsg, ") + (withRemark ? QStringLiteral(" Remark, ") : QString()) +
           QStringLiteral(" FileDate ") + QStringLiteral(" ) VALUES ( ") + QuotStr(g.UserID) +
           QStringLiteral(", ") + QuotStr(g.ComputerName) + QStringLiteral(", ") + QuotStr(progId) +
           QStringLiteral(", ") + QuotStr(actionId) + QStringLiteral(", ") + QuotStr(logMsg) +
           QStringLiteral(", ") + (withRemark ? QuotStr(remark) + QStringLiteral(", ") : QString()) +
           serverDate + QStringLiteral(") ");
}

void WriteAPLog(DbConnection& connection, const QString& progId, const QString& actionId,
                const QString& logMsg, const QString& remark) {
    const DbResult r =
        connection.execute(auditInsertSql(connection.dialect().ServerDate, progId, actionId, logMsg, remark));
    if (!r.ok()) QuietError(QStringLiteral("WriteAPLog"), r.error());
}

} // namespace tcpsrv
