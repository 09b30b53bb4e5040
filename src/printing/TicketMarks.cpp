/*
 * Builds and runs the SQL updates that set, clear and restore the kitchen ticket mark on the order
 * items of one submission, and names print jobs for labels and failure messages. A submission is
 * the rows of one OrderPID and OrderTime for one kitchen port that have no OPDate yet. Clearing
 * touches only rows that carry the job's own mark, and restoring touches only blank rows, so rows
 * marked by another ticket are left alone by both.
 */
#include "printing/TicketMarks.h"

#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/SqlLiterals.h"

namespace tcpsrv {

namespace {

QString submissionCondition(const QString& orderPID, const QString& orderTime, const QString& kport) {
    // The leading blanks of each clause keep the words of the concatenated SQL apart.
    return QStringLiteral(" WHERE OrderPID = ") + QuotStr(orderPID) + QStringLiteral("   AND OPDate is NULL") +
           QStringLiteral("   AND OrderTime = ") + QuotStr(orderTime) + QStringLiteral("   AND KPort = ") +
           QuotStr(kport);
}

bool runUpdate(DbConnection& db, const QString& sql, OpError* error) {
    DbResult r = db.execute(sql);
    if (r.ok()) return true;
    // The error is copied only when the caller passed a place for it; a null pointer just yields
    // false.
    if (error) *error = r.error();
    return false;
}

} // namespace

bool markTicketItems(DbConnection& db, const QString& orderPID, const QString& orderTime, const QString& kport,
                     const QString& mark, OpError* error) {
    return runUpdate(db,
                     QStringLiteral("UPDATE ORDERI SET KPMark = ") + QuotStr(mark) +
                         submissionCondition(orderPID, orderTime, kport),
                     error);
}

bool clearFailedTicketMarks(DbConnection& db, const PrintJob& job, OpError* error) {
    // Other job kinds, and tickets without a mark, have nothing to clear and count as success.
    if (job.kind != PrintJobKind::KitchenTicket || job.ticketMark.isEmpty()) return true;
    // A raw ticket that did not print leaves its items unmarked.
    return runUpdate(db,
                     QStringLiteral("UPDATE ORDERI SET KPMark = ''") +
                         submissionCondition(job.orderPID, job.orderTime, job.kport) +
                         QStringLiteral("   AND KPMark = ") + QuotStr(job.ticketMark),
                     error);
}

bool restoreTicketMarks(DbConnection& db, const PrintJob& job, OpError* error) {
    // This is the same skip as when clearing: only a marked kitchen ticket has rows to mark again.
    if (job.kind != PrintJobKind::KitchenTicket || job.ticketMark.isEmpty()) return true;
    // Only rows that are blank get the mark back, so rows marked since by another ticket keep
    // their own mark.
    return runUpdate(db,
                     QStringLiteral("UPDATE ORDERI SET KPMark = ") + QuotStr(job.ticketMark) +
                         submissionCondition(job.orderPID, job.orderTime, job.kport) +
                         QStringLiteral("   AND KPMark = ''"),
                     error);
}

QString printJobLabel(const QString& kind) {
    if (kind == PrintJobKind::KitchenTicket) return QStringLiteral("frmTM88II_TM_LPTKPort");
    if (kind == PrintJobKind::OrderSlip) return QStringLiteral("frmTM88II_TM_LPTorder");
    if (kind == PrintJobKind::PackSlip) return QStringLiteral("frmTM88II_TM_LPTpack");
    if (kind == PrintJobKind::TakeAwaySlip) return QStringLiteral("frmTM88II_TM_LPTtogo");
    // Any kind not listed, an empty one included, is labelled PrintTest.
    return QStringLiteral("PrintTest");
}

QString printJobFailureText(const PrintJob& job) {
    if (job.kind == PrintJobKind::KitchenTicket) {
        // Port PB gets the bar message and any other port gets the PK kitchen message, each
        // followed by the order number.
        const QString who = job.kport == QLatin1String("PB") ? QStringLiteral("B廚房送廚失敗(吧檯), 點單號:")
                                                              : QStringLiteral("K廚房送廚失敗(PK), 點單號:");
        return who + job.orderPID;
    }
    // For example, id 7, kind "pack" and printer "P1" give "print job 7 (pack) on P1 failed", with
    // ", order " and the PID added when there is one.
    QString text = QStringLiteral("print job %1 (%2) on %3 failed").arg(job.id).arg(job.kind, job.printer);
    if (!job.orderPID.isEmpty()) text += QStringLiteral(", order ") + job.orderPID;
    return text;
}

} // namespace tcpsrv
