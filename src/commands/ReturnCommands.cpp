/*
 * Handles RTNODR, which returns one ordered item. MsgReturnOrder passes the request to the order
 * intake, which later calls storeReturn on the order queue. storeReturn settles the business date
 * and opens a print job batch, then runs ItemReturn and records the intake id. It then builds the
 * tickets for the returned line through ItemReturn_Print and commits the batch with them.
 */
#include "commands/ReturnCommands.h"

#include "base/Clock.h"
#include "commands/OrderDay.h"
#include "commands/TicketDispatch.h"
#include "db/DbConnection.h"
#include "db/Parameters.h"
#include "db/SqlArgs.h"
#include "logs/StatusLine.h"
#include "orders/ItemReturn.h"
#include "orders/OrderIntakeTable.h"
#include "printing/forms/PrintQuery.h"
#include "printing/spool/PrintJobBatch.h"
#include "printing/spool/PrintJobQueue.h"
#include "protocol/CommandTable.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/Envelope.h"
#include "protocol/OrderDesk.h"
#include "protocol/OrderIntake.h"
#include "protocol/ServiceContext.h"
#include "text/NumberFormat.h"
#include "text/NumericText.h"

#include <utility>

namespace tcpsrv {

namespace {

const QString kReturnLabel = QStringLiteral("fmTCPSrv_MsgReturnOrder");

} // namespace

// Looks up the order header of the business day, then queues slips and kitchen tickets for the
// requested items only. A read error is noted on the dispatch, and a missing header prints
// nothing.
void ItemReturn_Print(OrderDesk& desk, TicketDispatch& print, const QString& pvOrderPID,
                      const QString& pvOrderTime, const RequestRows& requestItems) {
    DbConnection& db = desk.db;
    DbResult header = db.executeBound(
        QStringLiteral("Select * From ORDERH WHERE (OPDate is NULL OR OPDate = ?)   AND ORDERPID = ?"),
        {sqlDate(desk.day.OpDate), sqlText(pvOrderPID)});
    const bool found = header.next();
    if (!header.ok()) {
        print.note(header.error().by(QStringLiteral("fmQryOrder_ItemReturn_Print")));
        return;
    }
    if (!found) return;
    const double areaNo = numericValue(header.text(QStringLiteral("AreaNo")));
    const double tblNo = numericValue(header.text(QStringLiteral("TblNo")));
    const QString tblName = header.text(QStringLiteral("TblName"));
    const QString tblSeq = plainNumberText(numericValue(header.text(QStringLiteral("TblSeq"))));
    header.close();

    // Table 0, or any area from 90 up, gets a take-away slip first. For example, area 92 table 5
    // gets one.
    if (tblNo == 0 || areaNo >= 90) print.takeAwaySlip(tblName, tblSeq, pvOrderTime);
    const bool slipPrinted = print.orderSlip(pvOrderPID, pvOrderTime, QString(), requestItems);
    const QString slipSetting = kpSetting(QStringLiteral("PrintOrder"));
    if (!slipPrinted) DispElaMsg(QStringLiteral("點單印表機型式設定錯誤:") + slipSetting);
    // The copy, flagged "Y", prints only when the first slip printed, the PrintOrder setting is
    // not empty, and PrintOrderCopy is "Y". That parameter defaults to "N".
    if (slipPrinted && !slipSetting.isEmpty() &&
        upperParam(db, QStringLiteral("PrintOrderCopy"), QStringLiteral("N")) == QLatin1String("Y"))
        print.orderSlip(pvOrderPID, pvOrderTime, QStringLiteral("Y"), requestItems);
    // The pack slip and kitchen tickets are queued whether or not the order slip printed.
    print.packSlip(tblName, tblSeq, pvOrderTime);
    print.kitchenTickets(pvOrderPID, pvOrderTime, requestItems);
}

// The return, the order's new amount, the tickets that tell the kitchen and
// the intake record are one transaction: a return never stays half written,
// and one replayed from the journal is never made twice.
IntakeStored storeReturn(OrderDesk& desk, const QString& data, const QString& intakeId) {
    DbConnection& db = desk.db;
    // The parameters the return and its tickets read, in one statement.
    const OrderParameters parameters(db);
    // The numbering day is settled before any ticket is built, so the slips of this return are
    // numbered in that day.
    settleBusinessDate(db, desk.day);
    PrintJobBatch jobs(desk.printQueue);
    // If the batch cannot begin, the return stops before the order is touched.
    if (!jobs.began()) return IntakeStored::failedWith(jobs.error().by(kReturnLabel));
    const Expected<std::optional<ReturnedLine>> returned = ItemReturn(db).run(data, currentDateTime());
    if (!returned) return IntakeStored::failedWith(returned.error().by(kReturnLabel));
    if (!returned->has_value()) {
        // Nothing changed; the terminal gets the failure envelope.
        IntakeStored none;
        // The reason names the first tab-separated field of the request.
        none.reason = QStringLiteral("查不到原點單項目:") + data.section(QLatin1Char('\t'), 0, 0);
        DispElaMsg(none.reason);
        return none;
    }
    const ReturnedLine& line = **returned;
    // The intake id is recorded before any ticket is built, and a failure here returns without
    // printing.
    if (const Expected<void> recorded =
            recordOrderIntake(db, intakeId, localPrintServerId(), QStringLiteral("RTNODR"), line.orderPID);
        !recorded)
        return IntakeStored::failedWith(recorded.error().by(kReturnLabel));
    TicketDispatch print(desk);
    RequestItems own;
    // Only the returned line's number is passed, so the slips and tickets cover that line alone.
    own.add(line.rno);
    ItemReturn_Print(desk, print, line.orderPID, line.orderTime, own);
    // The return, the intake record and the queued tickets are committed together with the batch.
    return commitPrintedBatch(jobs, print.take(), QStringLiteral("the return on ") + line.orderPID,
                              kReturnLabel);
}

bool MsgReturnOrder(CommandRequest& r) {
    r.failure.clear();
    // Kept on disk, acknowledged, then made on the order queue in turn with
    // the orders, as an order is.
    r.context.intake.submit(
        r.intakeRequest(), r.defer(),
        r.replyHeader(QStringLiteral("RTNODR")) + QStringLiteral("00") + kNoCount + kEtx,
        [data = r.data](OrderDesk& desk, const QString& intakeId) {
            return storeReturn(desk, data, intakeId);
        },
        kReturnLabel);
    // True means the reply is deferred: its outcome comes from the intake and not from this return
    // value.
    return true;
}

void registerReturnCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("RTNODR"), MsgReturnOrder);
}

} // namespace tcpsrv
