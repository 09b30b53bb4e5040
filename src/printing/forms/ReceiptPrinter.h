#pragma once

#include "printing/forms/PrintQuery.h"
#include "printing/forms/ScreenCard.h"
#include "printing/page/PagePrinter.h"
#include "printing/spool/InstalledPrinters.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace tcpsrv {

class DbConnection;
class EscPosWriter;
class PrintJobQueue;
struct PrintJob;
struct BusinessDay;
struct OrderItem;
struct KitchenTicketHeader;

// The receipt-printer form: raw ESC/POS jobs for printer ports (kitchen
// tickets, order, pack and take-away slips), the same slips laid out as
// pages for page printers, and the state they share. It
// loads on the first call of an entry point, reads its settings once and
// keeps them for the run. Plain object: no window is needed headless. It
// reads the shop database and the business day of the service that owns it.
// An entry point composes its job (numbers drawn, items marked) and hands it
// to the queue; it reports success once the job is stored, and the spooler
// delivers it to the printer later, off the service thread. It writes no
// error entry: its outcome carries every failure, under its label (a failed
// number draw under the numbering's), for the caller's boundary to write.
class ReceiptPrinter {
public:
    ReceiptPrinter(DbConnection& db, const BusinessDay& day, PrintJobQueue& queue)
        : db_(db), day_(day), queue_(queue) {}

    // --- state read by the callers and kept between calls
    qint64 KPortSlipNo = 0; // number of the kitchen ticket printed last; 0 when none or numbering failed
    QString SlipNoText;     // number text of the ticket or slip printed last (a copy print reuses it)
    QString OrderTimeHM;    // hh:mm of the order time of the slip printed last
    QString StatusText;     // the form's status panel: per-item ticket progress, preview done

    // The id of the job queued last (0 before any).
    qint64 lastJobId() const { return lastJobId_; }

    // --- set by the load
    bool Loaded = false;
    int LeftMargin = 0; // twips, from "TMXLT"
    int BoxTop = 0;
    int ContentWidth = 0;
    int BoxHeight = 0;
    QString PrintOrderListAll; // "Y" or empty: order slips list every submission of the order
    QString PackSumKPType;     // "Y": pack slips sum portions per kitchen type
    QString TakeOutNS;         // "Y": take-away amounts carry no service charge

    // Runs the load once; every entry point calls it first.
    void ensureLoaded();

    // Kitchen ticket of one submission for one kitchen port ("PK", "PB"):
    // the list ticket when pvPrintList is "Y", one ticket per item when
    // pvPrintItem is "Y". Leaves the ticket number in KPortSlipNo. Given the
    // rows of one order request, it reads and marks only those; otherwise
    // every item of the submission (a return, a reprint).
    PrintOutcome TM_LPTKPort(const QString& pvOrderPID, const QString& pvOrderTime, const QString& pvKPort,
                             const QString& pvLPTport, const QString& pvPrintList, const QString& pvPrintItem,
                             const RequestRows& requestItems = std::nullopt);

    // Order slip of a submission (empty pvOrderTime: the whole order, as a
    // reprint); pvCopy "Y" prints the copy that follows a slip; pvOrderDate
    // selects a closed order of that date instead of the open one. Given the
    // rows of one order request, the slip lists those (or, listing every
    // submission, starts the current one at them).
    PrintOutcome TM_LPTorder(const QString& pvOrderPID, const QString& pvOrderTime, const QString& pvLPTport,
                             const QString& pvCopy = QString(), const QString& pvOrderDate = QString(),
                             const RequestRows& requestItems = std::nullopt);

    // Pack slip of the take-away items of a submission.
    PrintOutcome TM_LPTpack(const QString& pvTblName, const QString& pvTblSeq, const QString& pvOrderTime,
                            const QString& pvLPTport);

    // Take-away number slip; reads nothing from the database.
    PrintOutcome TM_LPTtogo(const QString& pvTblName, const QString& pvTblSeq, const QString& pvOrderTime,
                            const QString& pvLPTport);

    // --- page printing (printer from "OPrinter", "PackPrinter", "ToGoPrinter")
    // A document composed while preview is on is saved as PDF by the spooler
    // instead of being printed; preview stays on for later documents until
    // the pack slip switches it off.

    // Order slip of a submission in a framed page layout, page after page
    // (given the rows of one order request: those).
    PrintOutcome PrintOrder(const QString& pvOrderPID, const QString& pvOrderTime, bool pvPreview,
                            const QString& pvCopy = QString(),
                            const RequestRows& requestItems = std::nullopt);
    // Order slip in a roll layout with amounts and joined tables; an empty
    // pvOrderTime lists the whole order as a reprint. The rows of one order
    // request, as for TM_LPTorder.
    PrintOutcome PrintOrderS1(const QString& pvOrderPID, const QString& pvOrderTime, bool pvPreview,
                              const QString& pvCopy = QString(),
                              const RequestRows& requestItems = std::nullopt);
    // Pack slip of the take-away items of a submission.
    PrintOutcome PrintPack(const QString& pvTblName, const QString& pvTblSeq, const QString& pvOrderTime,
                           bool pvPreview);
    // Take-away number slip; reads nothing from the database.
    PrintOutcome PrintToGo(const QString& pvTblName, const QString& pvTblSeq, const QString& pvOrderTime,
                           bool pvPreview);

    // True when a page printer of exactly that name is installed.
    bool IsPrinterInstalled(const QString& pvPrinter) const;
    // Where the installed page printers are looked up (the CUPS queues by default).
    void setPrinterLookup(PrinterLookup lookup) { printers_ = std::move(lookup); }
    // The form's page printer; its device, preview, fonts and border carry
    // from one document to the next.
    PagePrinter& pagePrinter() { return page_; }

private:
    // What the head of every order page shows from the order's header row.
    struct OrderPageHeader {
        QString orderPID;
        double custTotal = 0;
        QVariant orderDate;
        QString servID;
    };

    void load();
    // One raw job: the form loaded, the port name checked (or the operator
    // told it cannot be used), the body composing the job (false ends it,
    // with the failure noted by fail() when there was one), then the job
    // stored in the queue with its marks, in the caller's transaction or a
    // transaction of its own.
    // queued, when given, runs once the job is stored, in the same
    // transaction (false: the job is lost with the failure noted).
    PrintOutcome runRawJob(const QString& label, const QString& portName, const QString& kind,
                           const std::function<bool(EscPosWriter&, PrintJob&)>& body,
                           const std::function<bool(const PrintJob&)>& queued = {});
    // Whether an area is a red area (its TBLAREA Remark is "RED").
    Expected<bool> isRedArea(double areaNo);
    // A kitchen ticket for a screen: its card beside its job, and a
    // return's lines struck through on the order's open cards.
    bool storeScreenCard(const QString& label, const QString& station,
                         const std::optional<ScreenCardInput>& card, const PrintJob& job);
    // One per-item ticket into the job.
    void TM_LPTKPortItem(EscPosWriter& out, const KitchenTicketHeader& header, const OrderItem& item, int n);
    // One page job: the form loaded, the body composing the document on the
    // page printer (false: it ended, with the failure noted by fail() when
    // there was one), then the finished document stored in the queue. A
    // document ended halfway is closed and thrown away.
    PrintOutcome runPageJob(const QString& label, const QString& kind,
                            const std::function<bool(PrintJob&)>& body);
    // Makes the name the page printer's device; a name that is no installed
    // printer fails.
    Expected<void> setPageDeviceChecked(const QString& name);
    // The failures of the entry point at work: noted on the way, handed back
    // with its outcome.
    bool fail(const OpError& error, const QString& label);
    void note(const OpError& error) { made_.errors.append(error); }
    PrintOutcome finish(bool done);
    // The next order-slip number; 0 (the failure noted) when numbering fails.
    qint64 orderSlipNumber();
    // Frame, slip number, header rows and column titles of an order page.
    void Order_Head(const OrderPageHeader& header);
    // Ends an order page: the position moves to the foot of the frame.
    void Order_Tail();
    // A rule across the content width at the current position.
    void pageRule();
    void orderAmountRow(double amount);

    DbConnection& db_;
    const BusinessDay& day_;
    PrintJobQueue& queue_;
    qint64 lastJobId_ = 0;
    PrintOutcome made_; // what the entry point at work has made so far
    // The body of a raw job found nothing to print: no job is queued, and
    // the call has done what it was asked.
    bool nothingToPrint_ = false;
    PagePrinter page_;
    PrinterLookup printers_ = installedPagePrinters;
};

} // namespace tcpsrv
