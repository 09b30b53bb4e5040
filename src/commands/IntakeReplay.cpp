/*
 * Settles the journal's unsettled ORDERB and RTNODR requests at start of service. replayIntake
 * reads the rows and asks replayHoldReason whether each is too old. A held row only has the shop
 * database's intake record checked; any other goes to settleRequest, which stores it through
 * storeOrder or storeReturn. Each row's outcome is marked in the journal before the next row, and
 * held rows are reported together at the end.
 */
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

// Chooses the store routine by the request's command; any other command gets an IntakeStored
// carrying only a reason.
IntakeStored store(OrderDesk& desk, const IntakeRow& row) {
    if (row.request.command == QLatin1String("ORDERB")) return storeOrder(desk, row.request.data, row.id);
    if (row.request.command == QLatin1String("RTNODR")) return storeReturn(desk, row.request.data, row.id);
    IntakeStored unknown;
    unknown.reason = u"not an order command"_s;
    return unknown;
}

} // namespace

// For ORDERB the data is cut at the first ';' and the third tab field of that header is the table,
// so "a\tb\tT1\tx;..." gives "table T1"; for RTNODR the first tab field is the item.
QString intakeRequestSubject(const IntakeRow& row) {
    const IntakeRequest& r = row.request;
    if (r.command == QLatin1String("ORDERB"))
        return u"table "_s + r.data.section(QLatin1Char(';'), 0, 0).section(QLatin1Char('\t'), 2, 2);
    if (r.command == QLatin1String("RTNODR")) return u"item RNo "_s + r.data.section(QLatin1Char('\t'), 0, 0);
    return QString();
}

QString describeIntakeRequest(const IntakeRow& row) {
    const IntakeRequest& r = row.request;
    return u"%1 %2 received %3 from %4 (intake %5)"_s.arg(r.command, intakeRequestSubject(row),
                                                          r.received.toString(u"yyyy/MM/dd HH:mm:ss"_s),
                                                          r.address, row.id);
}

// The business date test comes first, so a request from an earlier day is held for that reason
// even when it is recent; maxMinutes 0 turns the age test off. With maxMinutes 30, a request
// received 31 minutes before now gives 1860 > 1800 seconds and is held.
QString replayHoldReason(const QDateTime& received, const ReplayBounds& bounds) {
    if (bounds.businessDate.isValid() && received.date() < bounds.businessDate)
        return u"received before the business day %1"_s.arg(bounds.businessDate.toString(u"yyyy/MM/dd"_s));
    if (bounds.maxMinutes > 0 && received.secsTo(bounds.now) > qint64(bounds.maxMinutes) * 60)
        return u"received more than %1 minutes ago"_s.arg(bounds.maxMinutes);
    return QString();
}

Expected<SettledRequest> settleRequest(OrderDesk& desk, const IntakeRow& row) {
    // When the intake record cannot be read, the settle fails instead of storing, so a request is
    // never stored on a guess.
    const Expected<bool> recorded = orderIntakeRecorded(desk.db, row.id, localPrintServerId());
    if (!recorded) return recorded.error();
    SettledRequest settled;
    settled.alreadyStored = *recorded;
    if (!settled.alreadyStored) settled.outcome = store(desk, row);
    return settled;
}

Expected<IntakeReplayed> replayIntake(ServiceContext& context, IntakeJournal& journal,
                                      const ReplayBounds& bounds) {
    const Expected<QList<IntakeRow>> rows = journal.received();
    if (!rows) return rows.error();
    IntakeReplayed done;
    QStringList held;
    for (const IntakeRow& row : *rows) {
        OrderDesk desk = context.desk();
        IntakeMark mark{row.id, IntakeState::Stored, QString()};
        const QString holdReason = replayHoldReason(row.request.received, bounds);
        if (!holdReason.isEmpty()) {
            // Already stored needs no operator; anything else waits for one.
            const Expected<bool> recorded = orderIntakeRecorded(desk.db, row.id, localPrintServerId());
            // Returning here leaves this row and every later row as received in the journal, so
            // the next start tries them again.
            if (!recorded) return recorded.error();
            if (*recorded) {
                ++done.alreadyStored;
            } else {
                mark = IntakeMark{row.id, IntakeState::Held, holdReason};
                held << describeIntakeRequest(row) + u": "_s + holdReason;
                ++done.held;
            }
        } else {
            const Expected<SettledRequest> settled = settleRequest(desk, row);
            if (!settled) return settled.error();
            const IntakeStored& outcome = settled->outcome;
            if (settled->alreadyStored) {
                ++done.alreadyStored;
            } else if (outcome.stored) {
                writeErrorEntries(outcome.errors, kLabel); // prints that could not be made
                ++done.replayed;
            } else {
                // What undid it is in the one loud entry; what went before it too.
                OpErrors before = outcome.errors;
                // The last error is the one that undid the store (see storeOrder); it is left out
                // here and only the earlier ones are written to the error log.
                if (!before.isEmpty()) before.removeLast();
                writeErrorEntries(before, kLabel);
                LoudError(kLabel, OpError{ErrNo::Database,
                                          u"not stored after the restart: "_s + describeIntakeRequest(row) +
                                              u": "_s + outcome.why(),
                                          kLabel, true});
                mark = IntakeMark{row.id, IntakeState::Failed, outcome.why()};
                ++done.failed;
            }
        }
        // Each outcome at once: a second crash during the replay repeats nothing.
        if (const Expected<void> marked = journal.mark({mark}); !marked) return marked.error();
    }
    // Held requests are gathered over the whole loop, so the operator gets one entry with their
    // count and their descriptions joined by "; ".
    if (!held.isEmpty())
        LoudError(kLabel, OpError{ErrNo::Database,
                                  u"%1 requests too old to store by themselves, held for the operator "
                                  "(tcpsrv intake store ID | intake drop ID): "_s.arg(held.size()) +
                                      held.join(u"; "_s),
                                  kLabel, true});
    return done;
}

} // namespace tcpsrv
