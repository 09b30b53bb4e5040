#pragma once

#include "base/ErrorRecord.h"
#include "printing/forms/PrintQuery.h"
#include "protocol/OrderIntake.h"

#include <QString>

#include <optional>

namespace tcpsrv {

class PrintJobBatch;
struct OrderDesk;

// What the prints of one batch came to, for the caller's transaction.
struct DispatchOutcome {
    // Every failure met, in order, each under the label of the entry point
    // that met it, for the caller's boundary to write.
    OpErrors errors;
    // A job could not be written to the job table: the batch must be undone.
    bool jobLost = false;
    // A ticket number could not be written on the items: the batch would be
    // left half marked.
    std::optional<OpError> numberFault;
};

// The printers of one order batch (one order, one submission time), as the
// front-office programs configured them (per-user settings "ZE3", "KP",
// read on every request). Every output is composed on the desk's thread
// and queued in the print job table on the desk's connection, so it joins
// the transaction the caller holds open. A print that cannot be made never
// undoes the order; a job row that cannot be written does, and so does a
// ticket number that cannot be written on the items. What the prints made
// is gathered as they go and handed over by take().
class TicketDispatch {
public:
    explicit TicketDispatch(OrderDesk& desk) : desk_(desk) {}

    // The prints of an order request take its rows (requestItems): its own
    // items, not those of another request in the same second. Without them
    // (a return) they read every item of the batch.

    // The kitchen list, when "OPrinter2" names a printer.
    void kitchenList(const QString& orderPID, const QString& orderTime,
                     const RequestRows& requestItems = std::nullopt);
    // The order slip per "PrintOrder"; false when the setting names no
    // known printer type (nothing printed). copy "Y" marks the copy.
    bool orderSlip(const QString& orderPID, const QString& orderTime, const QString& copy = QString(),
                   const RequestRows& requestItems = std::nullopt);
    // The kitchen ticket ("PK", "K" settings) and then the bar ticket ("PB",
    // "B" settings), each writing its number into the batch's items.
    void kitchenTickets(const QString& orderPID, const QString& orderTime,
                        const RequestRows& requestItems = std::nullopt);
    // Take-away slip per "PrintTOGO" and pack slip per "PrintPack".
    void takeAwaySlip(const QString& tblName, const QString& tblSeq, const QString& orderTime);
    void packSlip(const QString& tblName, const QString& tblSeq, const QString& orderTime);

    // A failure of the caller's own printing, kept with those of the prints.
    void note(const OpError& error) { made_.errors.append(error); }
    // What the prints made so far; the dispatch keeps nothing.
    DispatchOutcome take();

    // "LPT1", "LPT2", "COM1" to "COM4": a raw printer port.
    static bool isPortSetting(const QString& value);
    // The ticket failure text of the kitchen or bar, for the status line.
    static QString ticketFailureText(QChar which, const QString& orderPID, bool page);

private:
    // The print's outcome gathered; whether it did its work.
    bool take(const PrintOutcome& outcome);
    void ticket(QChar which, const QString& kport, const QString& orderPID, const QString& orderTime,
                const RequestRows& requestItems);
    // The submission's items at the port (the request's, when given) carry
    // the number, unless queueing the ticket marked them so already.
    void markItems(const QString& orderPID, const QString& orderTime, const QString& kport,
                   const QString& number, const QString& alreadyMarked, const RequestRows& requestItems);

    OrderDesk& desk_;
    DispatchOutcome made_;
};

// The end of a batch's transaction after its prints: committed with its
// jobs, unless a job could not be queued (what names the batch in that
// failure) or a ticket number could not be written. The prints' failures
// come first, then the one that undid the batch, under label.
IntakeStored commitPrintedBatch(PrintJobBatch& jobs, DispatchOutcome printed, const QString& what,
                                const QString& label);

} // namespace tcpsrv
