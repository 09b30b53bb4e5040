/*
 * Prints each output of an order batch according to the user's printer settings and gathers what
 * the prints made into made_. Each print picks its path from its kpSetting value (a raw port, a
 * known model or nothing). It then calls the desk's receipt or slip printer and passes the
 * PrintOutcome to take(outcome). Kitchen and bar tickets then write their numbers on the items
 * through markItems. The caller hands take()'s result to commitPrintedBatch, which commits the
 * jobs only when no job was lost and no number was left unwritten.
 */
#include "commands/TicketDispatch.h"

#include "db/DbConnection.h"
#include "logs/StatusLine.h"
#include "printing/forms/ReceiptPrinter.h"
#include "printing/forms/SlipPrinter.h"
#include "printing/spool/PrintJobBatch.h"
#include "printing/spool/TicketMarks.h"
#include "protocol/OrderDesk.h"
#include "text/NumberFormat.h"

#include <utility>

namespace tcpsrv {

bool TicketDispatch::isPortSetting(const QString& value) {
    // Matched exactly, case and all, so "lpt1" is not a port.
    static const QStringList ports{QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("COM1"),
                                   QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")};
    return ports.contains(value);
}

QString TicketDispatch::ticketFailureText(QChar which, const QString& orderPID, bool page) {
    // A page ticket's text starts with "PK" or "PB"; any which other than 'K' gives the bar's
    // text.
    if (page)
        return (which == u'K' ? QStringLiteral("PK") : QStringLiteral("PB")) +
               QStringLiteral("廚房送廚失敗, 點單號:") + orderPID;
    return (which == u'K' ? QStringLiteral("K廚房送廚失敗(PK), 點單號:")
                          : QStringLiteral("B廚房送廚失敗(吧檯), 點單號:")) +
           orderPID;
}

DispatchOutcome TicketDispatch::take() {
    // made_ is left empty, so a second call without new prints returns no errors, no lost job and
    // no number fault.
    return std::exchange(made_, DispatchOutcome());
}

bool TicketDispatch::take(const PrintOutcome& outcome) {
    // jobLost stays set once any print lost a job; done tells ticket() whether to go on to
    // marking.
    made_.errors.append(outcome.errors);
    made_.jobLost = made_.jobLost || outcome.jobLost;
    return outcome.done;
}

void TicketDispatch::kitchenList(const QString& orderPID, const QString& orderTime,
                                 const RequestRows& requestItems) {
    // No OPrinter2 setting means no kitchen list and nothing gathered.
    if (kpSetting(QStringLiteral("OPrinter2")).isEmpty()) return;
    take(desk_.slipPrinter.Print_KList(orderPID, orderTime, requestItems));
}

bool TicketDispatch::orderSlip(const QString& orderPID, const QString& orderTime, const QString& copy,
                               const RequestRows& requestItems) {
    const QString setting = kpSetting(QStringLiteral("PrintOrder"));
    // An empty setting prints nothing and counts as done; only a setting that is neither a port
    // nor a known model gives false.
    if (setting.isEmpty()) return true;
    if (isPortSetting(setting)) {
        take(desk_.receiptPrinter.TM_LPTorder(orderPID, orderTime, setting, copy, QString(), requestItems));
        return true;
    }
    if (setting == QLatin1String("TM-88S1")) {
        take(desk_.receiptPrinter.PrintOrderS1(orderPID, orderTime, false, copy, requestItems));
        return true;
    }
    if (setting == QLatin1String("TM-88II")) {
        take(desk_.receiptPrinter.PrintOrder(orderPID, orderTime, false, copy, requestItems));
        return true;
    }
    return false;
}

void TicketDispatch::takeAwaySlip(const QString& tblName, const QString& tblSeq, const QString& orderTime) {
    const QString setting = kpSetting(QStringLiteral("PrintTOGO"));
    if (setting.isEmpty()) return;
    if (isPortSetting(setting))
        take(desk_.receiptPrinter.TM_LPTtogo(tblName, tblSeq, orderTime, setting));
    else if (setting == QLatin1String("EPSONTM"))
        take(desk_.receiptPrinter.PrintToGo(tblName, tblSeq, orderTime, false));
    else
        DispElaMsg(QStringLiteral("外賣單印表機型式設定錯誤:") + setting);
}

void TicketDispatch::packSlip(const QString& tblName, const QString& tblSeq, const QString& orderTime) {
    const QString setting = kpSetting(QStringLiteral("PrintPack"));
    if (setting.isEmpty()) return;
    if (isPortSetting(setting))
        take(desk_.receiptPrinter.TM_LPTpack(tblName, tblSeq, orderTime, setting));
    else if (setting == QLatin1String("EPSONTM"))
        take(desk_.receiptPrinter.PrintPack(tblName, tblSeq, orderTime, false));
    else
        DispElaMsg(QStringLiteral("打包單印表機型式設定錯誤:") + setting);
}

void TicketDispatch::kitchenTickets(const QString& orderPID, const QString& orderTime,
                                    const RequestRows& requestItems) {
    // Kitchen before bar, each reading its own prefixed settings.
    ticket(u'K', QStringLiteral("PK"), orderPID, orderTime, requestItems);
    ticket(u'B', QStringLiteral("PB"), orderPID, orderTime, requestItems);
}

void TicketDispatch::ticket(QChar which, const QString& kport, const QString& orderPID,
                            const QString& orderTime, const RequestRows& requestItems) {
    const QString prefix(which);
    const QString type = kpSetting(prefix + QStringLiteral("PrinterType"));
    if (type.isEmpty()) return;
    const QString printList = kpSetting(prefix + QStringLiteral("PrintList"));
    const QString printItem = kpSetting(prefix + QStringLiteral("PrintItem"));
    if (isPortSetting(type)) {
        const PrintOutcome made = desk_.receiptPrinter.TM_LPTKPort(orderPID, orderTime, kport, type,
                                                                   printList, printItem, requestItems);
        // A failed port ticket is reported and marks nothing.
        if (!take(made)) {
            DispElaMsg(ticketFailureText(which, orderPID, false));
            return;
        }
        // Only a positive number is written, and markItems skips it when queueing already marked
        // the items with that number.
        if (made.ticketNumber > 0)
            markItems(orderPID, orderTime, kport,
                      formatNumber(static_cast<double>(made.ticketNumber), QStringLiteral("0000")),
                      made.itemsMarked, requestItems);
        return;
    }
    // Both models go to the slip printer, on the printer named by the prefix's Printer setting.
    if (type == QLatin1String("EPSONTM") || type == QLatin1String("TM-88II")) {
        const PrintOutcome made = desk_.slipPrinter.PrintKPort(orderPID, orderTime, kport,
                                                               kpSetting(prefix + QStringLiteral("Printer")),
                                                               printList, printItem, false, requestItems);
        const bool printed = take(made);
        if (!printed) DispElaMsg(ticketFailureText(which, orderPID, true));
        // A page ticket that could not be made marks its items "9999".
        markItems(orderPID, orderTime, kport,
                  printed ? formatNumber(static_cast<double>(made.ticketNumber), QStringLiteral("0000"))
                          : QStringLiteral("9999"),
                  made.itemsMarked, requestItems);
        return;
    }
    DispElaMsg(prefix + QStringLiteral("廚房印表機型式設定錯誤:") + type);
}

void TicketDispatch::markItems(const QString& orderPID, const QString& orderTime, const QString& kport,
                               const QString& number, const QString& alreadyMarked,
                               const RequestRows& requestItems) {
    if (number == alreadyMarked) return;
    // The items the ticket read: the request's own, or (a return) every
    // item of the submission at the port.
    const Expected<void> marked = markTicketItems(desk_.db, orderPID, orderTime, kport, number, requestItems);
    // Only the first number fault is kept, and it is not added to errors here: commitPrintedBatch
    // adds it.
    if (marked || made_.numberFault) return;
    made_.numberFault = marked.error();
}

IntakeStored commitPrintedBatch(PrintJobBatch& jobs, DispatchOutcome printed, const QString& what,
                                const QString& label) {
    IntakeStored outcome;
    outcome.errors = std::move(printed.errors);
    // A lost job is checked first, so a number fault met with it is not added; in both cases the
    // jobs are not committed.
    if (printed.jobLost) {
        outcome.errors.append(OpError{
            ErrNo::Database,
            QStringLiteral("a print job of ") + what + QStringLiteral(" could not be queued"), label});
        return outcome;
    }
    if (printed.numberFault) {
        outcome.errors.append(printed.numberFault->by(label));
        return outcome;
    }
    // Only with neither failure are the jobs committed; a failed commit is added after the prints'
    // errors.
    if (const Expected<void> committed = jobs.commit(); !committed) {
        outcome.errors.append(committed.error().by(label));
        return outcome;
    }
    // Each failure path above returns with stored left as IntakeStored starts it.
    outcome.stored = true;
    return outcome;
}

} // namespace tcpsrv
