#include "commands/ReturnCommands.h"

#include "base/Clock.h"
#include "commands/OrderDay.h"
#include "commands/TicketDispatch.h"
#include "db/DbConnection.h"
#include "db/SqlLiterals.h"
#include "logs/StatusLine.h"
#include "orders/ItemReturn.h"
#include "printing/forms/PrintQuery.h"
#include "printing/spool/PrintJobBatch.h"
#include "protocol/CommandTable.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/Envelope.h"
#include "protocol/ServiceContext.h"
#include "text/NumberFormat.h"
#include "text/NumericText.h"

#include <QTcpSocket>

namespace tcpsrv {

namespace {

const QString kReturnLabel = QStringLiteral("fmTCPSrv_MsgReturnOrder");

} // namespace

void ItemReturn_Print(ServiceContext& context, TicketDispatch& print, const QString& pvOrderPID,
                      const QString& pvOrderTime) {
    DbConnection& db = context.db.main;
    DbResult header = db.execute(QStringLiteral("Select * From ORDERH") +
                                 QStringLiteral(" WHERE (OPDate is NULL OR OPDate = ") +
                                 QuotDate(context.day.OpDate, db.dialect().DateQuote) + QStringLiteral(")") +
                                 QStringLiteral("   AND ORDERPID = ") + QuotStr(pvOrderPID));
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

    if (tblNo == 0 || areaNo >= 90) print.takeAwaySlip(tblName, tblSeq, pvOrderTime);
    const bool slipPrinted = print.orderSlip(pvOrderPID, pvOrderTime);
    const QString slipSetting = kpSetting(QStringLiteral("PrintOrder"));
    if (!slipPrinted) DispElaMsg(QStringLiteral("點單印表機型式設定錯誤:") + slipSetting);
    if (slipPrinted && !slipSetting.isEmpty() &&
        upperParam(db, QStringLiteral("PrintOrderCopy"), QStringLiteral("N")) == QLatin1String("Y"))
        print.orderSlip(pvOrderPID, pvOrderTime, QStringLiteral("Y"));
    print.packSlip(tblName, tblSeq, pvOrderTime);
    print.kitchenTickets(pvOrderPID, pvOrderTime);
}

bool MsgReturnOrder(CommandRequest& r) {
    r.failure.clear();
    r.send(r.replyHeader(QStringLiteral("RTNODR")) + QStringLiteral("00") + kNoCount + kEtx);
    if (QTcpSocket* socket = r.slot.socket()) socket->flush();

    ServiceContext& context = r.context;
    DbConnection& db = context.db.main;
    settleBusinessDate(db, context.day);
    // The return, the order's new amount and the tickets that tell the
    // kitchen are one transaction: a return never stays half written.
    PrintJobBatch jobs(context.printQueue);
    if (!jobs.began()) {
        r.errors.append(jobs.error().by(kReturnLabel));
        return false;
    }
    const Expected<std::optional<ReturnedLine>> returned = ItemReturn(db).run(r.data, currentDateTime());
    if (!returned) {
        r.errors.append(returned.error().by(kReturnLabel));
        return false;
    }
    if (!returned->has_value()) {
        // Nothing changed; the terminal gets the failure envelope.
        DispElaMsg(QStringLiteral("查不到原點單項目:") + r.data.section(QLatin1Char('\t'), 0, 0));
        return false;
    }
    const ReturnedLine& line = **returned;
    TicketDispatch print(context);
    ItemReturn_Print(context, print, line.orderPID, line.orderTime);
    const DispatchOutcome printed = print.take();
    r.errors.append(printed.errors);
    if (printed.jobLost) {
        r.errors.append(OpError{ErrNo::Database,
                                QStringLiteral("a print job of the return on ") + line.orderPID +
                                    QStringLiteral(" could not be queued"),
                                kReturnLabel});
        return false;
    }
    if (printed.numberFault) {
        r.errors.append(printed.numberFault->by(kReturnLabel));
        return false;
    }
    if (const Expected<void> committed = jobs.commit(); !committed) {
        r.errors.append(committed.error().by(kReturnLabel));
        return false;
    }
    return true;
}

void registerReturnCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("RTNODR"), MsgReturnOrder);
}

} // namespace tcpsrv
