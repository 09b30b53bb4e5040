/*
 * Builds and parses the option strings of kitchen ticket and item slip jobs, and runs ORDERI
 * updates that set, clear or restore KPMark and KSMark. Every update is limited to one submission
 * at one port, identified by OrderPID, OrderTime and KPort with OPDate still null. Each can be
 * narrowed to one request's rows. queueMarkedJob marks the items and submits the job inside a
 * single PrintJobBatch, so marking and queueing happen together. A failed job clears only the rows
 * that still carry its own mark. A job queued again restores the mark only where it is blank.
 */
#include "printing/spool/TicketMarks.h"

#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/SqlArgs.h"
#include "printing/spool/PrintJobBatch.h"
#include "text/NumberFormat.h"

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

QString submissionCondition(const QString& orderPID, const QString& orderTime, const QString& kport,
                            SqlArgs* args) {
    // The three submission values are appended after any arguments already present. A caller's SET
    // placeholder must therefore be bound before calling, because placeholders are bound in order.
    args->append({sqlText(orderPID), sqlText(orderTime), sqlText(kport)});
    return u" WHERE OrderPID = ?   AND OPDate is NULL   AND OrderTime = ?   AND KPort = ?"_s;
}

Expected<void> runUpdate(DbConnection& db, const QString& sql, const SqlArgs& args) {
    DbResult r = db.executeBound(sql, args);
    if (r.ok()) return {};
    return r.error();
}

// The ListNo range an item slip job keeps in its options; false when it
// has none.
bool slipRange(const PrintJob& job, QString* first, QString* last) {
    // Reads the first "|" field: "3-5|120-123" gives "3" and "5". The values are checked as
    // numbers but kept as text, and are later bound through sqlNumber.
    const QStringList parts = job.options.section(QLatin1Char('|'), 0, 0).split(QLatin1Char('-'));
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

// The request's rows as kept after the other options: "|120-123".
QString requestRowsOption(const RequestRows& requestItems) {
    // No rows, or an empty range, adds nothing; rows 120 to 123 give "|120-123".
    if (!requestItems || requestItems->isEmpty()) return QString();
    return QLatin1Char('|') + QString::number(requestItems->first) + QLatin1Char('-') +
           QString::number(requestItems->last);
}

} // namespace

bool marksKitchenTicket(const QString& kind) {
    return kind == PrintJobKind::KitchenTicket || kind == PrintJobKind::PageKitchenTicket;
}

bool marksItemSlip(const QString& kind) {
    return kind == PrintJobKind::ItemSlipLong || kind == PrintJobKind::ItemSlipRed ||
           kind == PrintJobKind::ItemSlipShort;
}

QString kitchenTicketOptions(const QString& flags, const RequestRows& requestItems) {
    return flags + requestRowsOption(requestItems);
}

RequestRows ticketRequestRows(const PrintJob& job) {
    // For an item slip ("3-5|120-123") the rows are field 1. For a kitchen ticket ("Y|N|120-123")
    // they are field 2, which relies on the flags taking exactly two fields.
    const int field = marksItemSlip(job.kind) ? 1 : 2;
    const QStringList range = job.options.section(QLatin1Char('|'), field, field).split(QLatin1Char('-'));
    if (range.size() != 2) return std::nullopt;
    bool okFirst = false;
    bool okLast = false;
    RequestItems rows;
    rows.first = range[0].toLongLong(&okFirst);
    rows.last = range[1].toLongLong(&okLast);
    // Non-numeric ends, or a range that RequestItems::isEmpty reports empty, give no rows; the
    // caller then treats the ticket as covering the whole submission.
    if (!okFirst || !okLast || rows.isEmpty()) return std::nullopt;
    return rows;
}

QString itemSlipRange(double firstListNo, double lastListNo, const RequestRows& requestItems) {
    return plainNumberText(firstListNo) + QLatin1Char('-') + plainNumberText(lastListNo) +
           requestRowsOption(requestItems);
}

Expected<void> markTicketItems(DbConnection& db, const QString& orderPID, const QString& orderTime,
                               const QString& kport, const QString& mark, const RequestRows& requestItems) {
    // The mark is bound first because its placeholder comes before those of the WHERE clause.
    SqlArgs args{sqlText(mark)};
    QString sql = u"UPDATE ORDERI SET KPMark = ?"_s + submissionCondition(orderPID, orderTime, kport, &args);
    sql += requestRowsBoundCondition(requestItems, &args);
    return runUpdate(db, sql, args);
}

QueuedJob queueMarkedJob(PrintJobQueue& queue, PrintJob& job) {
    PrintJobBatch batch(queue);
    // Any failure returns before commit(). rowLost is set only when submit itself failed.
    if (!batch.began()) return {batch.error()};
    // Only kitchen ticket kinds with a number are marked at this point; item slips are not marked
    // here.
    if (marksKitchenTicket(job.kind) && !job.ticketMark.isEmpty()) {
        const Expected<void> marked = markTicketItems(queue.connection(), job.orderPID, job.orderTime,
                                                      job.kport, job.ticketMark, ticketRequestRows(job));
        if (!marked) return {marked.error()};
    }
    if (const Expected<void> stored = queue.submit(job); !stored) return {stored.error(), true};
    if (const Expected<void> committed = batch.commit(); !committed) return {committed.error()};
    return {};
}

Expected<void> clearFailedTicketMarks(DbConnection& db, const PrintJob& job) {
    if (job.ticketMark.isEmpty()) return {};
    // The dish and the add-ons printed on an item slip carry the slip's
    // number (KSMark); the items of a raw ticket carry the ticket's (KPMark).
    const bool slip = marksItemSlip(job.kind);
    if (!slip && !marksKitchenTicket(job.kind)) return {};
    const QString column = slip ? u"KSMark"_s : u"KPMark"_s;
    SqlArgs args;
    const QString sql = u"UPDATE ORDERI SET "_s + column + u" = ''"_s +
                        submissionCondition(job.orderPID, job.orderTime, job.kport, &args) + u"   AND "_s +
                        column + u" = ?"_s;
    args.append(sqlText(job.ticketMark));
    return runUpdate(db, sql, args);
}

Expected<void> restoreTicketMarks(DbConnection& db, const PrintJob& job) {
    if (job.ticketMark.isEmpty()) return {};
    if (marksItemSlip(job.kind)) {
        QString first;
        QString last;
        // A slip without a valid ListNo range is left unchanged.
        if (!slipRange(job, &first, &last)) return {};
        SqlArgs args{sqlText(job.ticketMark)};
        QString sql = u"UPDATE ORDERI SET KSMark = ?"_s +
                      submissionCondition(job.orderPID, job.orderTime, job.kport, &args);
        sql += requestRowsBoundCondition(ticketRequestRows(job), &args);
        // Only rows with a blank KSMark inside the slip's ListNo range are marked again, and rows
        // whose ItemName starts with "^" are skipped.
        sql += u"   AND KSMark = ''   AND ListNo >= ?   AND ListNo <= ?   AND Left(ItemName, 1) <> '^' "_s;
        args.append({sqlNumber(first), sqlNumber(last)});
        return runUpdate(db, sql, args);
    }
    if (!marksKitchenTicket(job.kind)) return {};
    SqlArgs args{sqlText(job.ticketMark)};
    QString sql = u"UPDATE ORDERI SET KPMark = ?"_s +
                  submissionCondition(job.orderPID, job.orderTime, job.kport, &args);
    sql += requestRowsBoundCondition(ticketRequestRows(job), &args);
    // Only rows that were left blank are marked again, so another ticket's mark is never
    // overwritten.
    sql += u"   AND KPMark = ''"_s;
    return runUpdate(db, sql, args);
}

QString printJobLabel(const QString& kind) {
    if (kind == PrintJobKind::KitchenTicket) return u"frmTM88II_TM_LPTKPort"_s;
    if (kind == PrintJobKind::OrderSlip) return u"frmTM88II_TM_LPTorder"_s;
    if (kind == PrintJobKind::PackSlip) return u"frmTM88II_TM_LPTpack"_s;
    if (kind == PrintJobKind::TakeAwaySlip) return u"frmTM88II_TM_LPTtogo"_s;
    if (kind == PrintJobKind::PageKitchenTicket) return u"PrintKPort"_s;
    if (kind == PrintJobKind::ItemSlipLong) return u"PrintKPortItem"_s;
    if (kind == PrintJobKind::ItemSlipRed) return u"PrintKPortRed"_s;
    if (kind == PrintJobKind::ItemSlipShort) return u"PrintKPortShortSize"_s;
    if (kind == PrintJobKind::KitchenList) return u"Print_KList"_s;
    // Any kind not listed above, including TestTicket, gets this label.
    return u"PrintTest"_s;
}

QString printJobFailureText(const PrintJob& job) {
    if (marksKitchenTicket(job.kind)) {
        // The port "PB" gets the bar wording; every other kitchen port gets the kitchen wording.
        const QString who = job.kport == QLatin1String("PB") ? u"B廚房送廚失敗(吧檯), 點單號:"_s
                                                             : u"K廚房送廚失敗(PK), 點單號:"_s;
        return who + job.orderPID;
    }
    // Other jobs get their id, kind and printer, for example "print job 17 (Order) on LPT2 failed,
    // order A123".
    QString text = u"print job %1 (%2) on %3 failed"_s.arg(job.id).arg(job.kind, job.printer);
    if (!job.orderPID.isEmpty()) text += u", order "_s + job.orderPID;
    return text;
}

} // namespace tcpsrv
