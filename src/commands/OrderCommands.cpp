#include "commands/OrderCommands.h"

#include "base/Clock.h"
#include "commands/OrderDay.h"
#include "commands/TicketDispatch.h"
#include "db/DbConnection.h"
#include "db/Parameters.h"
#include "db/Transaction.h"
#include "orders/OrderStore.h"
#include "orders/OrderSubmission.h"
#include "orders/PendingOrderUpload.h"
#include "printing/spool/PrintJobBatch.h"
#include "protocol/CommandTable.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/Envelope.h"
#include "protocol/PendingReply.h"
#include "protocol/ServiceContext.h"

#include <utility>

namespace tcpsrv {

namespace {

const QString kOrderLabel = QStringLiteral("fmTCPSrv_MsgOrdreB");
const QString kUploadLabel = QStringLiteral("fmTCPSrv_MsgWriteOrderP");

// Stores one acknowledged order with its print jobs, in one transaction.
// Gives back whether the order stayed, and the failures met on the way:
// prints that could not be made (the order goes on without them) and the
// failure that undid the order, each under the label of the routine that
// failed, the order's own when it was a statement of the order itself.
struct OrderStored {
    bool stored = false;
    OpErrors errors;
};

OrderStored storeOrder(ServiceContext& context, const QString& data) {
    DbConnection& db = context.db.main;
    const QDate businessDate = settleBusinessDate(db, context.day);
    QString storeID;
    getParamValue(db, QStringLiteral("StoreID"), storeID);

    const Expected<OrderSubmission> submission = parseOrderSubmission(data);
    if (!submission) return {false, {submission.error().by(kOrderLabel)}};

    // The order, its table count and its print jobs are one transaction:
    // an order is never stored without its tickets, nor the reverse.
    PrintJobBatch jobs(context.printQueue);
    if (!jobs.began()) return {false, {jobs.error().by(kOrderLabel)}};
    const Expected<StoredOrder> stored = OrderStore(db, businessDate, storeID).store(*submission);
    if (!stored) return {false, {stored.error().by(kOrderLabel)}};

    TicketDispatch print(context);
    print.kitchenList(stored->orderPID, stored->orderTime, stored->items);
    print.orderSlip(stored->orderPID, stored->orderTime, QString(), stored->items);
    print.kitchenTickets(stored->orderPID, stored->orderTime, stored->items);
    DispatchOutcome printed = print.take();
    OrderStored outcome{false, std::move(printed.errors)};
    if (printed.jobLost) {
        outcome.errors.append(OpError{ErrNo::Database,
                                      QStringLiteral("a print job of ") + stored->orderPID +
                                          QStringLiteral(" could not be queued"),
                                      kOrderLabel});
        return outcome;
    }
    if (printed.numberFault) {
        outcome.errors.append(printed.numberFault->by(kOrderLabel));
        return outcome;
    }
    if (const Expected<void> committed = jobs.commit(); !committed) {
        outcome.errors.append(committed.error().by(kOrderLabel));
        return outcome;
    }
    outcome.stored = true;
    return outcome;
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
        OrderStored order = storeOrder(context, data);
        if (order.stored)
            reply->succeed();
        else
            reply->fail(QString());
        return std::move(order.errors);
    });
    return true;
}

bool MsgWriteOrderP(CommandRequest& r) {
    r.failure.clear();
    DbConnection& db = r.context.db.main;
    Transaction transaction(db);
    if (!transaction.began()) {
        r.errors.append(transaction.error().by(kUploadLabel));
        return false;
    }
    PendingOrderUpload upload(db, currentDateTime().date(), r.slot.remoteAddress());
    const Expected<int> stored = upload.run(r.data, r.failure);
    if (!stored) {
        r.errors.append(stored.error().by(kUploadLabel));
        return false;
    }
    if (const Expected<void> committed = transaction.commit(); !committed) {
        r.errors.append(committed.error().by(kUploadLabel));
        return false;
    }
    return r.send(r.replyHeader(QStringLiteral("UPDPOD")) + QStringLiteral("00") + countField(*stored) +
                  QStringLiteral("訂單上傳完成") + kEtx);
}

void registerOrderCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("ORDERB"), MsgOrdreB);
    table.setHandler(QStringLiteral("UPDPOD"), MsgWriteOrderP);
}

} // namespace tcpsrv
