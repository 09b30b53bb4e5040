/*
 * Registers the DLMENU and DDMENU handlers; each runs its reply through runReadOnly against the
 * main database.
 */
#include "commands/MenuCommands.h"

#include "commands/ClientPaths.h"
#include "commands/MenuDownload.h"
#include "commands/MenuFile.h"
#include "commands/ReadOnlyCommand.h"
#include "protocol/CommandTable.h"
#include "protocol/ServiceContext.h"

namespace tcpsrv {

void registerMenuCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("DLMENU"), [](CommandRequest& r) {
        // LoadKPType is copied out of the console settings here, so the reply lambda carries its
        // own value into runReadOnly.
        const QString loadKPType = r.context.console.LoadKPType;
        return runReadOnly(r, QueryDatabase::Main,
                           [loadKPType](ReplyContext& c) { return MsgDownLoadMenu(c, loadKPType); });
    });
    table.setHandler(QStringLiteral("DDMENU"), [](CommandRequest& r) {
        return runReadOnly(r, QueryDatabase::Main, [](ReplyContext& c) {
            return MsgDDMENU(
                c, [](const QString& path, QString* local) { return resolveClientPath(path, local); });
        });
    });
}

} // namespace tcpsrv
