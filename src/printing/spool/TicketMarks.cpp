#include "printing/spool/TicketMarks.h"

#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/SqlLiterals.h"
#include "printing/spool/PrintJobBatch.h"
#include "text/NumberFormat.h"

namespace tcpsrv {

namespace {

QString submissionCondition(const QString& orderPID, const QString& orderTime, const QString& kport) {
    return QStringLiteral(" WHERE OrderPID = ") + QuotStr(orderPID) +
           QStringLiteral("   AND OPDate is NULL") + QStringLiteral("   AND OrderTime = ") +
           QuotStr(orderTime) + QStringLiteral("   AND KPort = ") + QuotStr(kport);
}

Expected<void> runUpdate(DbConnection& db, const QString& sql) {
    DbResult r = db.execute(sql);
    if (r.ok()) return {};
    return r.error();
}

// The ListNo range an item slip job keeps in its options; false when it
// has none.
bool slipRange(const PrintJob& job, QString* first, QString* last) {
    const QStringList parts = job.options.split(QLatin1Char('-'));
    if (parts.size() != 2) return false;
    bool okFirst = false;
    bool okLast = false;
    parts[0].toDouble(&okFirst);
    parts[1].toDouble(&okLast);
    if (!okFirst || !okLast) return false;
    *first = parts[0];
    *last = parts[1];
    return true;
}

} // namespace

bool marksKitchenTicket(const QString& kind) {
    return kind == PrintJobKind::KitchenTicket || kind == PrintJobKind::PageKitchenTicket;
}

bool marksItemSlip(const QString& kind) {
    return kind == PrintJobKind::ItemSlipLong || kind == PrintJobKind::ItemSlipRed ||
           kind == PrintJobKind::ItemSlipShort;
}

QString itemSlipRange(double firstListNo, double lastListNo) {
    return plainNumberText(firstListNo) + QLatin1Char('-') + plainNumberText(lastListNo);
}

Expected<void> markTicketItems(DbConnection& db, const QString& orderPID, const QString& orderTime,
                               const QString& kport, const QString& mark) {
    return runUpdate(db, QStringLiteral("UPDATE ORDERI SET KPMark = ") + QuotStr(mark) +
                             submissionCondition(orderPID, orderTime, kport));
}

QueuedJob queueMarkedJob(PrintJobQueue& queue, PrintJob& job) {
    PrintJobBatch batch(queue);
    if (!batch.began()) return {batch.error()};
    if (marksKitchenTicket(job.kind) && !job.ticketMark.isEmpty()) {
        const Expected<void> marked =
            markTicketItems(queue.connection(), job.orderPID, job.orderTime, job.kport, job.ticketMark);
        if (!marked) return {marked.error()};
    }
    if (const Expected<void> stored = queue.submit(job); !stored) return {stored.error(), true};
    if (const Expected<void> committed = batch.commit(); !committed) return {committed.error()};
    return {};
}

Expected<void> clearFailedTicketMarks(DbConnection& db, const PrintJob& job) {
    if (job.ticketMark.isEmpty()) return {};
    if (marksItemSlip(job.kind)) {
        // The dish and the add-ons printed on its slip carry the slip's number.
        return runUpdate(db, QStringLiteral("UPDATE ORDERI SET KSMark = ''") +
                                 submissionCondition(job.orderPID, job.orderTime, job.kport) +
                                 QStringLiteral("   AND KSMark = ") + QuotStr(job.ticketMark));
    }
    if (!marksKitchenTicket(job.kind)) return {};
    // A raw ticket that did not print leaves its items unmarked.
    return runUpdate(db, QStringLiteral("UPDATE ORDERI SET KPMark = ''") +
                             submissionCondition(job.orderPID, job.orderTime, job.kport) +
                             QStringLiteral("   AND KPMark = ") + QuotStr(job.ticketMark));
}

Expected<void> restoreTicketMarks(DbConnection& db, const PrintJob& job) {
    if (job.ticketMark.isEmpty()) return {};
    if (marksItemSlip(job.kind)) {
        QString first;
        QString last;
        if (!slipRange(job, &first, &last)) return {};
        return runUpdate(db, QStringLiteral("UPDATE ORDERI SET KSMark = ") + QuotStr(job.ticketMark) +
                                 submissionCondition(job.orderPID, job.orderTime, job.kport) +
                                 QStringLiteral("   AND KSMark = ''") + QStringLiteral("   AND ListNo >= ") +
                                 first + QStringLiteral("   AND ListNo <= ") + last +
                                 QStringLiteral("   AND Left(ItemName, 1) <> '^' "));
    }
    if (!marksKitchenTicket(job.kind)) return {};
    return runUpdate(db, QStringLiteral("UPDATE ORDERI SET KPMark = ") + QuotStr(job.ticketMark) +
                             submissionCondition(job.orderPID, job.orderTime, job.kport) +
                             QStringLiteral("   AND KPMark = ''"));
}

QString printJobLabel(const QString& kind) {
    if (kind == PrintJobKind::KitchenTicket) return QStringLiteral("frmTM88II_TM_LPTKPort");
    if (kind == PrintJobKind::OrderSlip) return QStringLiteral("frmTM88II_TM_LPTorder");
    if (kind == PrintJobKind::PackSlip) return QStringLiteral("frmTM88II_TM_LPTpack");
    if (kind == PrintJobKind::TakeAwaySlip) return QStringLiteral("frmTM88II_TM_LPTtogo");
    if (kind == PrintJobKind::PageKitchenTicket) return QStringLiteral("PrintKPort");
    if (kind == PrintJobKind::ItemSlipLong) return QStringLiteral("PrintKPortItem");
    if (kind == PrintJobKind::ItemSlipRed) return QStringLiteral("PrintKPortRed");
    if (kind == PrintJobKind::ItemSlipShort) return QStringLiteral("PrintKPortShortSize");
    if (kind == PrintJobKind::KitchenList) return QStringLiteral("Print_KList");
    return QStringLiteral("PrintTest");
}

QString printJobFailureText(const PrintJob& job) {
    if (marksKitchenTicket(job.kind)) {
        const QString who = job.kport == QLatin1String("PB") ? QStringLiteral("B廚房送廚失敗(吧檯), 點單號:")
                                                             : QStringLiteral("K廚房送廚失敗(PK), 點單號:");
        return who + job.orderPID;
    }
    QString text = QStringLiteral("print job %1 (%2) on %3 failed").arg(job.id).arg(job.kind, job.printer);
    if (!job.orderPID.isEmpty()) text += QStringLiteral(", order ") + job.orderPID;
    return text;
}

} // namespace tcpsrv
