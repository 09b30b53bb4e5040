/*
 * Registers QRYODR and QSTORE so that each passes its reply builder to runReadOnly on the main
 * database.
 */
#include "commands/OrderQueryCommands.h"

#include "commands/OrderQueryReplies.h"
#include "commands/ReadOnlyCommand.h"
#include "protocol/CommandTable.h"
#include "protocol/ServiceContext.h"

namespace tcpsrv {

void registerOrderQueryCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("QRYODR"), [](CommandRequest& r) {
        // The open date is copied on the service thread when the command arrives. The builder then
        // runs on the pool with its own value and never reads the shared day.
        const QString openDate = r.context.day.OpDate;
        return runReadOnly(r, QueryDatabase::Main,
                           [openDate](ReplyContext& c) { return MsgQryOrder(c, openDate); });
    });
    table.setHandler(QStringLiteral("QSTORE"),
                     [](CommandRequest& r) { return runReadOnly(r, QueryDatabase::Main, StoreView); });
}

} // namespace tcpsrv
