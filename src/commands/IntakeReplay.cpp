#include "commands/IntakeReplay.h"

#include "commands/OrderCommands.h"
#include "commands/ReturnCommands.h"
#include "logs/ErrorLog.h"
#include "orders/IntakeJournal.h"
#include "orders/OrderIntakeTable.h"
#include "printing/spool/PrintJobQueue.h"
#include "protocol/ServiceContext.h"

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

const QString kLabel = u"IntakeReplay"_s;

// The request in the operator's words: the command, the table (or the item
// of a return), when and from where it came, its intake id.
QString describe(const IntakeRow& row) {
    const IntakeRequest& r = row.request;
    QString what = r.command;
    if (r.command == QLatin1String("ORDERB"))
        what += u" table "_s + r.data.section(QLatin1Char(';'), 0, 0).section(QLatin1Char('\t'), 2, 2);
    else if (r.command == QLatin1String("RTNODR"))
        what += u" item RNo "_s + r.data.section(QLatin1Char('\t'), 0, 0);
    return what + u" received %1 from %2 (intake %3)"_s.arg(r.received.toString(u"yyyy/MM/dd HH:mm:ss"_s),
                                                            r.address, row.id);
}

IntakeStored store(OrderDesk& desk, const IntakeRow& row) {
    if (row.request.command == QLatin1String("ORDERB")) return storeOrder(desk, row.request.data, row.id);
    if (row.request.command == QLatin1String("RTNODR")) return storeReturn(desk, row.request.data, row.id);
    IntakeStored unknown;
    unknown.reason = u"not an order command"_s;
    return unknown;
}

} // namespace

Expected<IntakeReplayed> replayIntake(ServiceContext& context, IntakeJournal& journal) {
    const Expected<QList<IntakeRow>> rows = journal.received();
    if (!rows) return rows.error();
    const QString serverId = localPrintServerId();
    IntakeReplayed done;
    for (const IntakeRow& row : *rows) {
        const Expected<bool> held = orderIntakeRecorded(context.db.main, row.id, serverId);
        if (!held) return held.error();
        IntakeMark mark{row.id, IntakeState::Stored, QString()};
        if (*held) {
            ++done.alreadyStored;
        } else {
            OrderDesk desk = context.desk();
            const IntakeStored outcome = store(desk, row);
            if (outcome.stored) {
                writeErrorEntries(outcome.errors, kLabel); // prints that could not be made
                ++done.replayed;
            } else {
                // What undid it is in the one loud entry; what went before it too.
                OpErrors before = outcome.errors;
                if (!before.isEmpty()) before.removeLast();
                writeErrorEntries(before, kLabel);
                LoudError(kLabel, OpError{ErrNo::Database,
                                          u"not stored after the restart: "_s + describe(row) + u": "_s +
                                              outcome.why(),
                                          kLabel, true});
                mark = IntakeMark{row.id, IntakeState::Failed, outcome.why()};
                ++done.failed;
            }
        }
        // Each outcome at once: a second crash during the replay repeats nothing.
        if (const Expected<void> marked = journal.mark({mark}); !marked) return marked.error();
    }
    return done;
}

} // namespace tcpsrv
