/*
 * Carries out the operator's intake command: it lists journal requests, or stores or drops one
 * held request. runIntakeCommand first checks the shape of the arguments. It then opens the
 * journal file in the home folder, passing the listing flag to open. Next it either lists rows or
 * finds one row by its ID and refuses it unless its state is Held. Storing settles the request
 * through an OrderDesk on the shop database before the journal is marked Stored. Dropping only
 * marks the journal Dropped. Exit codes are 0 for done, 1 for a failure or refusal, and 2 for a
 * bad command line.
 */
#include "server/IntakeCommand.h"

#include "commands/IntakeReplay.h"
#include "db/ShopDatabase.h"
#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "orders/IntakeJournal.h"
#include "orders/OrderIntakeTable.h"
#include "printing/forms/ReceiptPrinter.h"
#include "printing/forms/SlipPrinter.h"
#include "printing/spool/PrintJobQueue.h"
#include "protocol/OrderDesk.h"

#include <QDir>

namespace tcpsrv {

using namespace Qt::StringLiterals;

namespace {

const QString kLabel = u"IntakeCommand"_s;

// Prints both accepted forms of the command and returns 2, the bad-command-line code that the
// print commands also use.
int usage(QTextStream& err) {
    err << "usage: tcpsrv [--home DIR] intake [--all]\n"
           "       tcpsrv [--home DIR] intake store ID | drop ID\n";
    return 2;
}

// With all, the rows come from every request received since this same moment one day ago; run at
// 10:00, --all reaches back to 10:00 yesterday. Without it, the rows are the journal's unstored
// ones. A journal error ends with 1, but an empty result still succeeds with 0.
int list(IntakeJournal& journal, bool all, QTextStream& out, QTextStream& err) {
    const Expected<QList<IntakeRow>> rows =
        all ? journal.since(QDateTime::currentDateTime().addDays(-1)) : journal.unstored();
    if (!rows) {
        err << rows.error().description << '\n';
        return 1;
    }
    if (rows->isEmpty()) {
        out << (all ? "no requests in the intake journal since yesterday\n"
                    : "every request of the intake journal is stored\n");
        return 0;
    }
    // One line per row: the ID, the receipt time to the millisecond, the state, the command, the
    // subject, and the sender address and slot. The row's error follows only when it has one.
    for (const IntakeRow& row : *rows) {
        const IntakeRequest& r = row.request;
        out << row.id << "  " << r.received.toString(u"yyyy/MM/dd HH:mm:ss.zzz"_s) << "  " << row.state
            << "  " << r.command << "  " << intakeRequestSubject(row) << "  from " << r.address << " slot "
            << r.slot;
        if (!row.error.isEmpty()) out << "  error: " << row.error;
        out << '\n';
    }
    return 0;
}

// The held request in the shop database with its tickets, numbered and
// dated as of now; the journal says so afterwards. One the shop database
// holds already is only marked.
int store(const OperatorHome& home, IntakeJournal& journal, const IntakeRow& row, QTextStream& out,
          QTextStream& err) {
    ShopDatabase shop;
    if (!openShop(shop, err)) return 1;
    // The intake record table is made sure of before anything is settled; if this fails, the
    // command stops with 1 and the journal is untouched.
    if (const Expected<void> table = ensureOrderIntakeTable(shop.main); !table) {
        err << "cannot make the intake record table: " << table.error().description << '\n';
        return 1;
    }
    // The business day, the queue and both printers share the single connection shop.main. Tickets
    // composed while settling are therefore queued in this database's job table for a spooler to
    // print.
    BusinessDay day = businessDayOf(shop.main);
    PrintJobQueue queue(shop.main);
    ReceiptPrinter receiptPrinter(shop.main, day, queue);
    SlipPrinter slipPrinter(shop.main, day, queue);
    OrderDesk desk{shop.main, day, queue, receiptPrinter, slipPrinter};
    const Expected<SettledRequest> settled = settleRequest(desk, row);
    if (!settled) {
        // A settle error is written loudly under kLabel and also to err. The journal is left as it
        // was, so the row stays Held and can be stored or dropped again.
        LoudError(kLabel, settled.error().by(kLabel));
        err << "cannot store " << row.id << ": " << settled.error().description << '\n';
        return 1;
    }
    const IntakeStored& outcome = settled->outcome;
    // Errors the settling met are written to the error log even when the request ends up stored.
    writeErrorEntries(outcome.errors, kLabel);
    // The request was settled but not stored: the reason from outcome.why() goes to err, and the
    // journal still shows the row as Held.
    if (!settled->stored()) {
        err << "not stored, still held: " << describeIntakeRequest(row) << ": " << outcome.why() << '\n';
        return 1;
    }
    if (const Expected<void> marked = journal.mark({IntakeMark{row.id, IntakeState::Stored, QString()}});
        !marked) {
        // The shop database holds it: a later store finds it there.
        err << "stored, but the intake journal could not say so: " << marked.error().description << '\n';
        return 1;
    }
    // alreadyStored means the shop database held the request before this run. In that case no
    // spooler note is printed, because nothing new was queued.
    const QString what = settled->alreadyStored ? u"was already stored"_s : u"stored by the operator"_s;
    WriteFGLog(u"INTAKE"_s, u"intake %1 %2: %3"_s.arg(row.id, what, describeIntakeRequest(row)));
    out << row.id << ' ' << what;
    if (!settled->alreadyStored) out << "; its tickets are queued: " << spoolerNote(home);
    out << '\n';
    return 0;
}

// Dropping touches only the journal and never opens the shop database. The reason "dropped by the
// operator" is kept with the row.
int drop(IntakeJournal& journal, const IntakeRow& row, QTextStream& out, QTextStream& err) {
    if (const Expected<void> marked =
            journal.mark({IntakeMark{row.id, IntakeState::Dropped, u"dropped by the operator"_s}});
        !marked) {
        err << "cannot drop " << row.id << ": " << marked.error().description << '\n';
        return 1;
    }
    WriteFGLog(u"INTAKE"_s,
               u"intake %1 dropped by the operator: %2"_s.arg(row.id, describeIntakeRequest(row)));
    out << row.id << " dropped\n";
    return 0;
}

} // namespace

int runIntakeCommand(const OperatorHome& home, const QStringList& arguments, QTextStream& out,
                     QTextStream& err) {
    const QString verb = arguments.value(0);
    // Listing means no arguments at all or the single word --all. A change means store or drop
    // followed by exactly one ID. Anything else, including extra words, goes to usage.
    const bool listing = arguments.isEmpty() || arguments == QStringList{u"--all"_s};
    const bool change =
        arguments.size() == 2 && (verb == QLatin1String("store") || verb == QLatin1String("drop"));
    if (!listing && !change) return usage(err);
    IntakeJournal journal(QDir(home.folder).filePath(QString::fromLatin1(IntakeJournal::kFileName)));
    if (const Expected<void> opened = journal.open(listing); !opened) {
        err << opened.error().description << '\n';
        return 1;
    }
    // Here a nonempty argument list can only be --all, so it selects the listing of the last day.
    if (listing) return list(journal, !arguments.isEmpty(), out, err);
    // A journal read error and an unknown ID both return 1, but each writes its own message.
    const Expected<std::optional<IntakeRow>> found = journal.find(arguments[1]);
    if (!found) {
        err << found.error().description << '\n';
        return 1;
    }
    if (!found->has_value()) {
        err << "no request " << arguments[1] << " in the intake journal\n";
        return 1;
    }
    const IntakeRow& row = **found;
    // Only what waits for the operator: a received one is the start of
    // service's, a failed one's client heard it failed.
    if (row.state != IntakeState::Held) {
        err << "request " << row.id << " is " << row.state << ", not held\n";
        return 1;
    }
    return verb == QLatin1String("store") ? store(home, journal, row, out, err)
                                          : drop(journal, row, out, err);
}

} // namespace tcpsrv
