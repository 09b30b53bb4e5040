#include "commands/DataUpdateCommands.h"

#include "base/ProcessSettings.h"
#include "commands/ClientPaths.h"
#include "commands/DataUpdate.h"
#include "db/ReplyContext.h"
#include "db/ReplySink.h"
#include "protocol/CommandTable.h"
#include "protocol/ServiceContext.h"

namespace tcpsrv {

namespace {

// Pieces go straight to the client, on the service thread.
class RequestSink : public ReplySink {
public:
    explicit RequestSink(CommandRequest& r) : r_(r) {}
    bool send(const QString& piece) override { return r_.send(piece); }

private:
    CommandRequest& r_;
};

} // namespace

void registerDataUpdateCommands(CommandTable& table) {
    table.setHandler(QStringLiteral("UPDDAT"), [](CommandRequest& r) {
        RequestSink sink(r);
        ReplyContext c{r.context.db.main, sink, r.context.console.APID, r.data, r.selector, QString()};
        const bool ok = MsgUPDDAT(
            c, [](const QString& path, QString* local) { return resolveClientPath(path, local); },
            processSettings().Prog, r.errors);
        r.failure = c.failure;
        return ok;
    });
}

} // namespace tcpsrv
