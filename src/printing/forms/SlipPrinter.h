#pragma once

#include "printing/forms/KitchenItemRows.h"
#include "printing/forms/PrintQuery.h"
#include "printing/page/PagePrinter.h"
#include "printing/spool/InstalledPrinters.h"

#include <QString>

#include <functional>

namespace tcpsrv {

class DbConnection;
class PrintJobQueue;
class PageSteps;
struct BusinessDay;
struct PrintJob;

// The kitchen/slip printer form: page-printed kitchen tickets, item slips
// and the kitchen list, drawn through its page printer on a page printer
// (a CUPS queue). It loads on the first call of an entry point, reads its
// settings once and keeps them for the run. Plain object: no window.
// Every document is composed on the service thread and handed to the queue
// as a job of its own; an entry point counts a document as printed once its
// job is stored, and the spooler delivers it later. It writes no error
// entry: its outcome carries every failure met on the way (a step that
// failed and was gone past, a slip that could not be queued), each under
// its label, for the caller's boundary to write.
class SlipPrinter {
public:
    SlipPrinter(DbConnection& db, const BusinessDay& day, PrintJobQueue& queue)
        : db_(db), day_(day), queue_(queue) {}

    // --- state read by the callers and kept between calls
    QString KPortFORM; // ticket layout: "ORDER", "KPAlertQty" or empty
    QString KPortItemFORM;
    qint64 KPortSlipNo = 0; // ticket number of the last PrintKPort; 0 when numbering failed
    QString StatusText;     // the form's status panel

    // --- set by the load
    bool Loaded = false;
    int LeftMargin = 0; // twips, from "TMXLT"
    int BoxTop = 0;
    int ContentWidth = 0;
    int BoxHeight = 0;
    int LineSpacingPercent = 0; // from "KPortLP"
    QString KPAddTblName;       // "Y": red and short slips repeat their heading at the foot
    QString KPAlertQty;         // "Y": long slips mark quantities above 1
    QString KPLongSize;         // "Y": long item slips
    QString PrintCheckSkip;
    QString KPChangeItemRed; // "Y": a red notice above changed dishes
    QString KPTakeOutRED;    // "Y": take-away dishes on red slips
    int TopOffset = 0;       // twips from the top where a short slip starts
    QString TableCaption;    // between slip number and order on short slips
    int VerticalLimit = 0;   // a long slip's foot starts no higher than this
    double ItemFontSize = 0; // points of the ticket's item rows, "KPFontSize"

    // Where the installed printers are looked up (the CUPS queues unless set).
    void setPrinterLookup(PrinterLookup lookup) { lookup_ = std::move(lookup); }
    PagePrinter& pagePrinter() { return page_; }

    // Runs the load once; every entry point calls it first.
    void ensureLoaded();

    bool IsPrinterInstalled(const QString& pvPrinter);

    // Kitchen ticket of one submission for one kitchen port on a page
    // printer (pvPrintList "Y") and its item slips (pvPrintItem "Y"). Leaves
    // the ticket number in KPortSlipNo. Given the rows of one order request,
    // ticket and slips read and mark only those; otherwise every item of the
    // submission (a return).
    PrintOutcome PrintKPort(const QString& pvOrderPID, const QString& pvOrderTime, const QString& pvKPort,
                            const QString& pvPrinter, const QString& pvPrintList, const QString& pvPrintItem,
                            bool pvPreview, const RequestRows& requestItems = std::nullopt);

    // The dish-counter list of a submission (empty pvOrderTime: every open
    // item of the order; given the rows of one order request: those) on the
    // printer of the setting "OPrinter2".
    PrintOutcome Print_KList(const QString& pvOrderPID, const QString& pvOrderTime,
                             const RequestRows& requestItems = std::nullopt);

    // One red or short item slip for the dish the rows stand on; takes in
    // the add-ons that follow and leaves the rows on the last one used.
    PrintOutcome PrintKPortRed(KitchenRowSet& rows, const QString& SlipNo, double CustTotal,
                               const QString& KPName);
    PrintOutcome PrintKPortShortSize(KitchenRowSet& rows, const QString& SlipNo, double CustTotal,
                                     const QString& KPName);

private:
    // What one PrintKPort call works with.
    struct KPortCall {
        QString orderPID;
        QString orderTime;
        RequestRows requestItems; // the order request's rows; absent: the whole submission
        QString kport;
        QString printer;
        QString tblName;
        QString servID;
        double custTotal = 0;
        QString tablesText;
        QString areaRemark;
        QString sortSwitch;
        QString kpName;
        QString title;
        QString noBy;
        bool firstPrint = false;
        int ticketItemCount = 0;
    };

    void load();
    void PrintKPortItem(KitchenRowSet& rows, const QString& SlipNo, int Seq, int Total,
                        const QString& ServID);

    // PrintKPort's steps.
    bool readOrderHeader(KPortCall& call);
    QString joinedTables(const QString& tblName, const QString& checkNoCondition, const QString& label);
    QString areaRemark(double areaNo, const QString& label);
    KitchenRowSet readSubmissionRows(const KPortCall& call);
    void numberTicket(KPortCall& call, const KitchenRowSet& rows);
    void printKitchenTicket(KPortCall& call, KitchenRowSet& rows, bool preview);
    QString ticketRowText(PageSteps& page, const KitchenItemRow& row, int& itemCount, bool& redNotice);
    void printItemSlips(KPortCall& call, KitchenRowSet& rows, bool ticketPrinted);
    QString itemSlipNumber(const KPortCall& call, const KitchenItemRow& row, bool shortOrRed, bool* drawn);
    // Red and short slips: the add-ons that follow the dish, marked with its number.
    void gatherAddOns(PageSteps& page, KitchenRowSet& rows, const QString& SlipNo, const QString& label);
    // The red and short slips differ in their heading and foot.
    void printSmallSlip(KitchenRowSet& rows, const QString& SlipNo, double CustTotal, const QString& KPName,
                        bool red);

    // The document finished last becomes a job of the kind; the job is
    // completed by fill. False when the job was not stored, its failure
    // noted under label.
    bool submitDocument(const QString& label, const QString& kind,
                        const std::function<void(PrintJob&)>& fill);
    // The failures of the entry point at work: noted on the way, handed back
    // with its outcome.
    void note(const OpError& error, const QString& label) { made_.errors.append(error.by(label)); }
    PrintOutcome finish(bool done);
    void submitItemSlip(const QString& label, const QString& kind);
    // The document name back to the program's name after a document.
    void resetDocName();

    DbConnection& db_;
    const BusinessDay& day_;
    PrintJobQueue& queue_;
    PagePrinter page_;
    PrinterLookup lookup_;
    PrintOutcome made_;     // what the entry point at work has made so far
    bool bellDone_ = false; // the bell has sounded in this PrintKPort call (or is switched off)
    // What the slip being composed marks, for its job.
    struct SlipMarks {
        QString orderPID;
        QString orderTime;
        QString kport;
        QString mark; // the slip number the rows were given; empty when none was new
        double firstListNo = 0;
        double lastListNo = 0;
        RequestRows requestItems; // the order request the slip is of; absent: a return's
    } slip_;
};

} // namespace tcpsrv
