#pragma once

#include "base/ErrorRecord.h"
#include "printing/PrintQuery.h"

#include <QString>

namespace tcpsrv {

struct ServiceContext;

// The printers of one order batch (one order, one submission time), as the
// front-office programs configured them (per-user settings "ZE3", "KP",
// read on every request). Every output is composed on the service thread
// and queued in the print job table on the main connection, so it joins
// the transaction the caller holds open. A print that cannot be made never
// undoes the order; only a ticket number that cannot be written on the
// items is reported (numberFault), since it leaves the batch half marked.
// The failures of the prints are kept, each under the label of the entry
// point that met it, for the caller's boundary to write (takeErrors).
class TicketDispatch {
public:
    explicit TicketDispatch(ServiceContext& context) : context_(context) {}

    // The kitchen list, when "OPrinter2" names a printer.
    void kitchenList(const QString& orderPID, const QString& orderTime);
    // The order slip per "PrintOrder"; false when the setting names no
    // known printer type (nothing printed). copy "Y" marks the copy.
    bool orderSlip(const QString& orderPID, const QString& orderTime, const QString& copy = QString());
    // The kitchen ticket ("PK", "K" settings) and then the bar ticket ("PB",
    // "B" settings), each writing its number into the batch's items.
    void kitchenTickets(const QString& orderPID, const QString& orderTime);
    // Take-away slip per "PrintTOGO" and pack slip per "PrintPack".
    void takeAwaySlip(const QString& tblName, const QString& tblSeq, const QString& orderTime);
    void packSlip(const QString& tblName, const QString& tblSeq, const QString& orderTime);

    // A ticket number could not be written on the items.
    bool numberFault() const { return numberFault_; }
    const OpError& fault() const { return fault_; }

    // A failure of the caller's own printing, kept with those of the prints.
    void note(const OpError& error) { errors_.append(error); }
    // The failures met so far, in order; the dispatch keeps none.
    OpErrors takeErrors();

    // "LPT1", "LPT2", "COM1" to "COM4": a raw printer port.
    static bool isPortSetting(const QString& value);
    // The ticket failure text of the kitchen or bar, for the status line.
    static QString ticketFailureText(QChar which, const QString& orderPID, bool page);

private:
    // The print's failures kept; whether it did its work.
    bool take(PrintOutcome outcome);
    void ticket(QChar which, const QString& kport, const QString& orderPID, const QString& orderTime);
    void markItems(const QString& orderPID, const QString& orderTime, const QString& kport,
                   const QString& number);

    ServiceContext& context_;
    bool numberFault_ = false;
    OpError fault_;
    OpErrors errors_;
};

// A per-user printer setting ("ZE3", "KP"); an absent key reads empty.
QString kpSetting(const QString& key);

} // namespace tcpsrv
