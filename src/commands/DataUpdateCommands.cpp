#include "commands/DataUpdateCommands.h"

#include "base/ProcessSettings.h"
#include "commands/ClientPaths.h"
#include "commands/DataUpdate.h"
#include "db/ReplyContext.h"
#include "db/ReplySink.h"
#include "logs/ErrorLog.h"
#include "protocol/CommandTable.h"
#include "protocol/OrderDesk.h"
#include "protocol/PendingReply.h"
#include "protocol/ServiceContext.h"

#include <any>
#include <memory>

namespace tcpsrv {

namespace {

// Pieces kept on the writer's thread, sent from the service thread.
class GatheringSink : public ReplySink {
public:
    bool send(const QString& piece) override {
        pieces.append(piece);
        return true;
    }
    QStringList pieces;
};

// What an update came to, for the service thread.
struct UpdateDone {
    bool ok = false;
    QStringList pieces;
    QString failure;
    OpErrors errors;
};

} // namespace

void registerDataUpdateCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("UPDDAT"), [](CommandRequest& r) {
        // The update runs on the order writer, in turn with the orders: its
        // tables are refilled without holding the other terminals, at a
        // small share of a busy machine.
        const std::shared_ptr<PendingReply> reply = r.defer();
        r.context.writer.runInBackground(
            [apid = r.context.console.APID, data = r.data, selector = r.selector,
             prog = processSettings().Prog](OrderDesk& desk) {
                GatheringSink sink;
                ReplyContext c{desk.db, sink, apid, data, selector, QString()};
                UpdateDone done;
                done.ok = MsgUPDDAT(
                    c, [](const QString& path, QString* local) { return resolveClientPath(path, local); },
                    prog, done.errors);
                done.pieces = std::move(sink.pieces);
                done.failure = c.failure;
                return std::any(std::move(done));
            },
            [reply](const std::any& answer) {
                const auto* done = std::any_cast<UpdateDone>(&answer);
                if (!done) {
                    reply->fail(QString());
                    return;
                }
                writeErrorEntries(done->errors, QStringLiteral("fmTCPSrv_ExecMsg"));
                for (const QString& piece : done->pieces)
                    reply->send(piece);
                if (done->ok)
                    reply->succeed();
                else
                    reply->fail(done->failure);
            });
        return true;
    });
}

} // namespace tcpsrv
