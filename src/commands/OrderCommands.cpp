#include "commands/OrderCommands.h"

#include "base/Clock.h"
#include "commands/OrderDay.h"
#include "commands/TicketDispatch.h"
#include "db/DbConnection.h"
#include "db/Parameters.h"
#include "db/Transaction.h"
#include "logs/ErrorLog.h"
#include "orders/OrderIntakeTable.h"
#include "orders/OrderStore.h"
#include "orders/OrderSubmission.h"
#include "orders/PendingOrderUpload.h"
#include "printing/spool/PrintJobBatch.h"
#include "printing/spool/PrintJobQueue.h"
#include "protocol/CommandTable.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/Envelope.h"
#include "protocol/OrderDesk.h"
#include "protocol/OrderIntake.h"
#include "protocol/PendingReply.h"
#include "protocol/ServiceContext.h"

#include <any>
#include <optional>
#include <utility>

namespace tcpsrv {

namespace {

const QString kOrderLabel = QStringLiteral("fmTCPSrv_MsgOrdreB");
const QString kUploadLabel = QStringLiteral("fmTCPSrv_MsgWriteOrderP");

} // namespace

// The order, its table count, its print jobs and its intake record are one
// transaction: an order is never stored without its tickets, nor the
// reverse, and a request replayed from the journal is never stored twice.
// Prints that could not be made are among the failures handed back (the
// order goes on without them); the failure that undid the order is the
// last of them, under the label of the routine that failed, the order's
// own when it was a statement of the order itself.
IntakeStored storeOrder(OrderDesk& desk, const QString& data, const QString& intakeId) {
    DbConnection& db = desk.db;
    // The parameters the order and its tickets read, in one statement.
    const OrderParameters parameters(db);
    const QDate businessDate = settleBusinessDate(db, desk.day);
    QString storeID;
    getParamValue(db, QStringLiteral("StoreID"), storeID);

    const Expected<OrderSubmission> submission = parseOrderSubmission(data);
    if (!submission) return IntakeStored::failedWith(submission.error().by(kOrderLabel));

    PrintJobBatch jobs(desk.printQueue);
    if (!jobs.began()) return IntakeStored::failedWith(jobs.error().by(kOrderLabel));
    const Expected<StoredOrder> stored = OrderStore(db, businessDate, storeID).store(*submission);
    if (!stored) return IntakeStored::failedWith(stored.error().by(kOrderLabel));
    if (const Expected<void> recorded =
            recordOrderIntake(db, intakeId, localPrintServerId(), QStringLiteral("ORDERB"), stored->orderPID);
        !recorded)
        return IntakeStored::failedWith(recorded.error().by(kOrderLabel));

    TicketDispatch print(desk);
    print.kitchenList(stored->orderPID, stored->orderTime, stored->items);
    print.orderSlip(stored->orderPID, stored->orderTime, QString(), stored->items);
    print.kitchenTickets(stored->orderPID, stored->orderTime, stored->items);
    return commitPrintedBatch(jobs, print.take(), stored->orderPID, kOrderLabel);
}

bool MsgOrdreB(CommandRequest& r) {
    r.failure.clear();
    // The request is kept on disk before its acknowledgement leaves, and
    // the acknowledgement leaves before any database work, so the pad shows
    // the order as sent at once and an order it was told of is never lost.
    // The order is stored by the order writer on its own thread, so at the
    // lunch peak a pad does not wait for the orders of thirty others to be
    // stored before it hears that its own arrived. This pad's next requests
    // wait for its order (the deferred reply), so it sees its own orders in
    // turn.
    r.context.intake.submit(
        r.intakeRequest(), r.defer(),
        r.replyHeader(QStringLiteral("SELECT")) + QStringLiteral("00") + kNoCount + kEtx,
        [data = r.data](OrderDesk& desk, const QString& intakeId) {
            return storeOrder(desk, data, intakeId);
        },
        kOrderLabel);
    return true;
}

namespace {

// What an upload came to on the writer: the rows stored, or why not.
struct UploadDone {
    std::optional<int> stored;
    QString failure;
    OpErrors errors;
};

UploadDone storeUpload(DbConnection& db, const QString& data, const QString& address) {
    UploadDone done;
    Transaction transaction(db);
    if (!transaction.began()) {
        done.errors.append(transaction.error().by(kUploadLabel));
        return done;
    }
    PendingOrderUpload upload(db, currentDateTime().date(), address);
    const Expected<int> stored = upload.run(data, done.failure);
    if (!stored) {
        done.errors.append(stored.error().by(kUploadLabel));
        return done;
    }
    if (const Expected<void> committed = transaction.commit(); !committed) {
        done.errors.append(committed.error().by(kUploadLabel));
        return done;
    }
    done.stored = *stored;
    return done;
}

} // namespace

// The upload takes its turn on the order writer, with the orders: the
// service thread never waits for the shop database, and this client's next
// requests wait for its reply.
bool MsgWriteOrderP(CommandRequest& r) {
    r.failure.clear();
    const std::shared_ptr<PendingReply> reply = r.defer();
    const QString header = r.replyHeader(QStringLiteral("UPDPOD"));
    r.context.writer.run([data = r.data, address = r.slot.remoteAddress()](
                             OrderDesk& desk) { return std::any(storeUpload(desk.db, data, address)); },
                         [reply, header](const std::any& answer) {
                             const auto* done = std::any_cast<UploadDone>(&answer);
                             if (!done) {
                                 reply->fail(QString());
                                 return;
                             }
                             writeErrorEntries(done->errors, QStringLiteral("fmTCPSrv_ExecMsg"));
                             if (!done->stored) {
                                 reply->fail(done->failure);
                                 return;
                             }
                             reply->send(header + QStringLiteral("00") + countField(*done->stored) +
                                         QStringLiteral("訂單上傳完成") + kEtx);
                             reply->succeed();
                         });
    return true;
}

void registerOrderCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("ORDERB"), MsgOrdreB);
    table.setHandler(QStringLiteral("UPDPOD"), MsgWriteOrderP);
}

} // namespace tcpsrv
