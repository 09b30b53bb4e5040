#include "commands/OrderCommands.h"

#include "base/Clock.h"
#include "commands/OrderDay.h"
#include "commands/TicketDispatch.h"
#include "db/DbConnection.h"
#include "db/Parameters.h"
#include "logs/ErrorLog.h"
#include "logs/StatusLine.h"
#include "orders/OrderStore.h"
#include "orders/OrderSubmission.h"
#include "orders/PendingOrderUpload.h"
#include "printing/PrintJobBatch.h"
#include "protocol/CommandTable.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/Envelope.h"
#include "protocol/PendingReply.h"
#include "protocol/ServiceContext.h"


#include <exception>

namespace tcpsrv {

namespace {

const QString kOrderLabel = QStringLiteral("fmTCPSrv_MsgOrdreB");
const QString kUploadLabel = QStringLiteral("fmTCPSrv_MsgWriteOrderP");

// Ends a failed request: nothing of it stays, and one error entry names the
// handler unless the operation that failed wrote its own.
bool abandon(DbConnection& db, const QString& label, const OpError& error, bool logged = false) {
    if (db.inTransaction()) db.rollbackTrans();
    if (!logged) QuietError(label, error);
    return false;
}

// Stores one acknowledged order with its print jobs; false (with its one
// error entry written) when nothing of it stays.
bool storeOrder(ServiceContext& context, const QString& data) {
    DbConnection& db = context.db.main;
    try {
        const QDate businessDate = settleBusinessDate(db, context.day);
        QString storeID;
        getParamValue(db, QStringLiteral("StoreID"), storeID);

        OrderSubmission submission;
        QString why;
        if (!parseOrderSubmission(data, submission, &why))
            return abandon(db, kOrderLabel, OpError{ErrNo::InvalidCall, why});

        OpError error;
        if (!db.beginTrans(&error)) return abandon(db, kOrderLabel, error);
        // The order, its table count and its print jobs are one transaction:
        // an order is never stored without its tickets, nor the reverse.
        PrintJobBatch jobs(context.printQueue);
        StoredOrder stored;
        StoreFailure failure;
        if (!OrderStore(db, businessDate, storeID).store(submission, stored, failure))
            return abandon(db, kOrderLabel, failure.error, failure.logged);

        TicketDispatch print(context);
        print.kitchenList(stored.orderPID, stored.orderTime);
        print.orderSlip(stored.orderPID, stored.orderTime);
        print.kitchenTickets(stored.orderPID, stored.orderTime);
        if (jobs.jobLost())
            return abandon(db, kOrderLabel,
                           OpError{ErrNo::Database, QStringLiteral("a print job of ") + stored.orderPID +
                                                        QStringLiteral(" could not be queued")});
        if (print.numberFault()) return abandon(db, kOrderLabel, print.fault());
        if (!db.commitTrans(&error)) return abandon(db, kOrderLabel, error);
        jobs.committed();
        return true;
    } catch (const std::exception& fault) {
        return abandon(db, kOrderLabel, OpError{ErrNo::InvalidCall, QString::fromLocal8Bit(fault.what())});
    }
}

} // namespace

bool MsgOrdreB(CommandRequest& r) {
    r.failure.clear();
    // The acknowledgement leaves before any database work, so the pad shows
    // the order as sent at once.
    // It leaves as soon as the handler returns (the listener sends what its
    // handlers wrote before it reads on).
    r.send(r.replyHeader(QStringLiteral("SELECT")) + QStringLiteral("00") + kNoCount + kEtx);
    // The order is stored on a later turn of the loop, after every other
    // terminal that is sending has had its acknowledgement: at the lunch
    // peak a pad must not wait for the orders of thirty others to be stored
    // before it hears that its own arrived. This pad's next requests wait
    // for its order (the deferred reply), so it sees its own orders in turn.
    std::shared_ptr<PendingReply> reply = r.defer();
    r.context.orders.enqueue([&context = r.context, data = r.data, reply] {
        if (storeOrder(context, data))
            reply->succeed();
        else
            reply->fail(QString());
    });
    return true;
}

bool MsgWriteOrderP(CommandRequest& r) {
    r.failure.clear();
    DbConnection& db = r.context.db.main;
    try {
        OpError error;
        if (!db.beginTrans(&error)) return abandon(db, kUploadLabel, error);
        int stored = 0;
        StoreFailure failure;
        PendingOrderUpload upload(db, currentDateTime().date(), r.slot.remoteAddress());
        if (!upload.run(r.data, stored, r.failure, failure)) {
            if (failure.error.description == QLatin1String("無法新增訂單明細")) DispElaMsg(failure.error.description);
            return abandon(db, kUploadLabel, failure.error, failure.logged);
        }
        if (!db.commitTrans(&error)) return abandon(db, kUploadLabel, error);
        return r.send(r.replyHeader(QStringLiteral("UPDPOD")) + QStringLiteral("00") + countField(stored) +
                      QStringLiteral("訂單上傳完成") + kEtx);
    } catch (const std::exception& fault) {
        r.failure.clear();
        return abandon(db, kUploadLabel, OpError{ErrNo::InvalidCall, QString::fromLocal8Bit(fault.what())});
    }
}

void registerOrderCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("ORDERB"), MsgOrdreB);
    table.setHandler(QStringLiteral("UPDPOD"), MsgWriteOrderP);
}

} // namespace tcpsrv
