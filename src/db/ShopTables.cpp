/*
 * Reads shop parameters from xxPARAM and code descriptions from xxCODE, and writes audit rows to
 * xxAPLOG. On SQLite and PostgreSQL connections, an OrderParameters object reads its fixed list of
 * parameter ids in one statement. When the whole read succeeds, it becomes the current scope of
 * its thread. getParamValue answers from that scope when the connection and id match, and
 * otherwise runs its own query for the row. Scopes nest: each one keeps the scope that was current
 * before it and puts it back when destroyed.
 */
#include "base/ProcessSettings.h"
#include "db/AuditLog.h"
#include "db/CodeLookup.h"
#include "db/DbConnection.h"
#include "db/DbDialect.h"
#include "db/Parameters.h"
#include "db/SqlLiterals.h"
#include "logs/ErrorLog.h"

namespace tcpsrv {

namespace {

// The innermost OrderParameters on this thread whose read finished. Null when there is none, so
// every lookup queries the database.
thread_local const OrderParameters* currentParameters = nullptr;

} // namespace

const QStringList& OrderParameters::names() {
    static const QStringList kNames{
        QStringLiteral("OPDATE"),        QStringLiteral("StoreID"),        QStringLiteral("KPSortByType"),
        QStringLiteral("KPAddTblName"),  QStringLiteral("KPAlertQty"),     QStringLiteral("KPChangeItemRed"),
        QStringLiteral("KPFontSize"),    QStringLiteral("KPLongSize"),     QStringLiteral("KPTakeOutRED"),
        QStringLiteral("PackSumKPTYPE"), QStringLiteral("PrintCheckSkip"), QStringLiteral("PrintOrderCopy"),
        QStringLiteral("PrintPackAddr"), QStringLiteral("TakeOutNS"),      QStringLiteral("PrintOrderNoAmt")};
    return kNames;
}

OrderParameters::OrderParameters(DbConnection& connection)
    : connection_(connection), outer_(currentParameters) {
    const QString kind = connection.kindKey();
    if (kind != u"SQLITE" && !isPostgresKind(kind)) return;
    // Built once per process, with one "?" per listed name. The fifteen names give fifteen marks
    // joined by ", ".
    static const QString sql = [] {
        QStringList marks;
        for (qsizetype i = 0; i < names().size(); ++i)
            marks << QStringLiteral("?");
        return QStringLiteral("SELECT ParamID, ParamValue FROM xxPARAM WHERE ParamID IN (") +
               marks.join(QStringLiteral(", ")) + u')';
    }();
    SqlArgs args;
    for (const QString& name : names())
        args << sqlText(name);
    DbResult r = connection.executeBound(sql, args);
    if (!r.ok()) return; // each is read on its own, and says so if it fails again
    while (r.next()) {
        const QString id = r.text(0);
        // When an id comes back more than once, the first row's value is kept.
        if (!values_.contains(id)) values_.insert(id, r.text(1));
    }
    // A failure while stepping through rows also leaves the scope uninstalled, so lookups never
    // see a partly filled map.
    if (!r.ok()) return;
    read_ = true;
    currentParameters = this;
}

OrderParameters::~OrderParameters() {
    // Only a scope that installed itself restores the previous one. Scopes therefore have to end
    // in the reverse order they began on the thread.
    if (read_) currentParameters = outer_;
}

const OrderParameters* OrderParameters::answering(const DbConnection& connection, const QString& paramId) {
    const OrderParameters* scope = currentParameters;
    // Connections are compared by address, so a scope read on another connection is never used.
    // Ids outside names() always go to the database.
    if (!scope || &scope->connection_ != &connection || !names().contains(paramId)) return nullptr;
    return scope;
}

const QString* OrderParameters::find(const QString& paramId) const {
    const auto found = values_.constFind(paramId);
    return found == values_.constEnd() ? nullptr : &found.value();
}

bool getParamValue(DbConnection& connection, const QString& paramId, QString& value) {
    if (const OrderParameters* scope = OrderParameters::answering(connection, paramId)) {
        const QString* found = scope->find(paramId);
        // A listed id with no row fails without a query, just as a missing row does below.
        if (!found) return false;
        value = *found;
        // An empty value counts as not found on both paths.
        return !value.isEmpty();
    }
    DbResult r = connection.executeBound(QStringLiteral("Select *  from xxPARAM WHERE ParamID = ?"),
                                         {sqlText(paramId)});
    if (!r.ok()) {
        QuietError(QStringLiteral("getParamValue"), r.error());
        return false;
    }
    if (!r.next()) {
        if (!r.ok()) QuietError(QStringLiteral("getParamValue"), r.error());
        return false;
    }
    // The statement selects every column, so the value is taken by column name.
    value = r.text(QStringLiteral("ParamValue"));
    r.close();
    return !value.isEmpty();
}

bool getCodeDscp(DbConnection& connection, const QString& codeType, const QString& code, QString& dscp) {
    DbResult r =
        connection.executeBound(QStringLiteral("Select *  from xxCODE  WHERE CodeType = ?   AND Code = ?"),
                                {sqlText(codeType), sqlText(code)});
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

// The statement is built as literal text. serverDate is placed unquoted as an SQL expression,
// while user, workstation and texts go through QuotStr. The Remark column and its value appear
// only when remark is non-empty.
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
    // A failed insert is only logged quietly; the caller is not told.
    if (!r.ok()) QuietError(QStringLiteral("WriteAPLog"), r.error());
}

} // namespace tcpsrv
