/*
 * Sends a read-only command to the query pool. runReadOnly checks that the chosen database and the
 * connection are available, then defers the reply. It submits a QueryJob that carries the builder
 * and attaches a ReplyPump to the client's slot to carry the pieces back. The pump's finished
 * signal, or its destruction, settles the deferred reply.
 */
#include "commands/ReadOnlyCommand.h"

#include "commands/ReplyPump.h"
#include "protocol/CommandTable.h"
#include "protocol/ConnectionSlot.h"
#include "protocol/PendingReply.h"
#include "protocol/ServiceContext.h"

namespace tcpsrv {

QueryDatabase databaseForSelector(const QString& selector) {
    // Every selector other than "04", including an empty one, chooses the main database.
    return selector == QLatin1String("04") ? QueryDatabase::Menu : QueryDatabase::Main;
}

bool runReadOnly(CommandRequest& r, QueryDatabase database, std::function<bool(ReplyContext&)> build) {
    ServiceContext& context = r.context;
    // These refusals return false with the failure set before anything is deferred or submitted.
    if (database == QueryDatabase::Menu && !context.db.menuAvailable()) {
        r.failure = QStringLiteral("菜單資料庫未連線");
        return false;
    }
    if (!context.readOnly || !r.slot.isConnected()) {
        r.failure = QStringLiteral("資料庫尚未連線");
        return false;
    }
    std::shared_ptr<PendingReply> reply = r.defer();
    QueryTicketPtr ticket = context.readOnly->submit(
        QueryJob{database, context.console.APID, r.data, r.selector, std::move(build)});
    // The pump is a child of the slot and deletes itself, so nothing here keeps it.
    auto* pump = new ReplyPump(&r.slot, ticket);
    // The reply ends on the service thread: the failure envelope follows
    // any pieces already sent, then the client's next command is taken up.
    QObject::connect(pump, &ReplyPump::finished, pump, [reply](bool ok, const QString& failure) {
        if (ok)
            reply->succeed();
        else
            reply->fail(failure);
    });
    // A pump destroyed without emitting finished, because the client left or was cut off, still
    // settles the reply here. Both lambdas hold the shared reply until the pump's connections go.
    QObject::connect(pump, &QObject::destroyed, [reply] { reply->succeed(); });
    return true;
}

} // namespace tcpsrv
