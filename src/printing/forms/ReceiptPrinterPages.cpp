// The receipt-printer form's page half: the order, pack and take-away slips
// laid out as pages for page printers. Each entry point composes its page
// document on the service thread and stores it as a job; the spooler prints
// it, or saves it as PDF when it was composed as a preview (a headless
// server has no window to show it in).
#include "printing/forms/ReceiptPrinter.h"

#include "base/ProcessSettings.h"
#include "base/ShopFormats.h"
#include "db/BusinessDay.h"
#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/SlipNumber.h"
#include "db/SqlLiterals.h"
#include "logs/ActivityTrace.h"
#include "printing/escpos/ByteColumns.h"
#include "printing/escpos/OrderItem.h"
#include "printing/escpos/OrderSlipLayout.h"
#include "printing/forms/PrintQuery.h"
#include "printing/spool/PrintJobQueue.h"
#include "printing/spool/TicketMarks.h"
#include "text/DateDisplay.h"
#include "text/NumberFormat.h"

#include <cmath>

namespace tcpsrv {

namespace {

// Line end appended to each PageText string, so the next text starts on a new line at the page
// printer's current position.
const QString kCrLf = QStringLiteral("\r\n");

// " SELECT * From ORDERH Where OPDate Is Null AND OrderPID = ..." positioned
// on its row; none: the operator is told the order cannot be read.
Expected<DbResult> readOpenHeader(DbConnection& db, const QString& orderPID, const QString& label) {
    // Only an open order counts (OPDate still null); the SQL is built by concatenation, with the
    // id passed through QuotStr.
    Expected<DbResult> row = queryRows(db, QStringLiteral(" SELECT *") + QStringLiteral(" From ORDERH") +
                                               QStringLiteral(" Where OPDate Is Null") +
                                               QStringLiteral("   AND OrderPID = ") + QuotStr(orderPID));
    // A failed query comes back carrying the caller's label, so it is reported under the entry
    // point that asked.
    if (!row) return row.error().by(label);
    // On success the result is already positioned on the first row, so callers read fields without
    // calling next() again.
    if (row->next()) return row;
    // next() returning false means either no row or a read error; ok() tells the two apart, and
    // only a clean end becomes the operator message below.
    if (!row->ok()) return row->error().by(label);
    return printerMessage(label, QStringLiteral("無法讀取點單資料"));
}

// rest is appended verbatim after the OrderPID condition, so it must begin with its own AND or
// ORDER BY clause.
Expected<QList<OrderItem>> readOpenItems(DbConnection& db, const QString& orderPID, const QString& rest) {
    Expected<DbResult> rows =
        queryRows(db, QStringLiteral(" SELECT *") + QStringLiteral(" From ORDERI") +
                          QStringLiteral(" Where OPDate Is Null") + QStringLiteral("   AND OrderPID = ") +
                          QuotStr(orderPID) + rest);
    // Unlike readOpenHeader, the error is returned without a label; each caller attaches its own
    // through fail().
    if (!rows) return rows.error();
    // An order with no matching items yields an empty list, not an error; each caller decides what
    // empty means.
    return readOrderItems(*rows);
}

} // namespace

// Delegates to the free function of the same name, with the lookup set by setPrinterLookup.
bool ReceiptPrinter::IsPrinterInstalled(const QString& pvPrinter) const {
    return ::tcpsrv::IsPrinterInstalled(printers_, pvPrinter);
}

// Checks the name against the installed list before switching devices, so a misconfigured printer
// fails the document instead of reaching the spooler.
Expected<void> ReceiptPrinter::setPageDeviceChecked(const QString& name) {
    // An empty lookup function falls back to installedPagePrinters, so clearing the lookup still
    // gives a working check.
    const QStringList installed = printers_ ? printers_() : installedPagePrinters();
    // The match is exact and case-sensitive, so a setting such as "pack" does not select a printer
    // named "Pack".
    if (!installed.contains(name, Qt::CaseSensitive))
        return OpError{ErrNo::InvalidCall, QStringLiteral("no page printer named \"") + name + u'"'};
    // The device changes only after the check, so a failed check leaves the earlier device in
    // place.
    page_.setPageDevice(name);
    return {};
}

// Draws the rule at the current y, from LeftMargin across ContentWidth; the position itself is not
// advanced.
void ReceiptPrinter::pageRule() {
    const int y = page_.PageY();
    page_.PageLine(LeftMargin, y, LeftMargin + ContentWidth, y);
}

// The amount line the roll order slip and the pack slip end with.
void ReceiptPrinter::orderAmountRow(double amount) {
    page_.setPageY(page_.PageY() + 100);
    page_.setPageFontSize(14);
    page_.setPageFontBold(true);
    page_.setPageTableBorder(0);
    page_.setPageAlign(6);
    page_.PageTable(QStringLiteral(">1800|<1600;"),
                    QStringLiteral("點單金額:|") + formatAmount(amount) + QStringLiteral("元;"),
                    QStringLiteral("1"));
}

// Every page entry point runs through here, so each one starts with a fresh outcome and loaded
// settings and ends in finish().
PrintOutcome ReceiptPrinter::runPageJob(const QString& label, const QString& kind,
                                        const std::function<bool(PrintJob&)>& body) {
    // Clears what the previous entry point made, so errors and the lost-job flag never carry from
    // one call to the next.
    made_ = PrintOutcome();
    ensureLoaded();
    PrintJob job;
    job.kind = kind;
    // The body fills the job's order fields and composes the document; returning false means it
    // stopped, whether or not fail() noted a reason.
    const bool composed = body(job);
    // A document ended halfway is abandoned where it stands: closed and
    // thrown away, so the next one starts clean.
    if (!composed && page_.isDocumentOpen()) {
        page_.PageEnd();
        page_.takeDocument();
    }
    // finish(false) hands back only what fail() noted; a body that returned false without calling
    // fail() leaves no error in the outcome.
    if (!composed) return finish(false);
    // The device and preview flag are read from the finished document itself, so the job goes to
    // the printer the body last selected.
    const PageDocument document = page_.takeDocument();
    job.printer = document.device;
    job.document = document.toStoredText();
    // Storing the job is the last step; success means queued, not printed, since the spooler
    // prints later.
    if (const Expected<void> stored = queue_.submit(job); !stored) {
        // The document has already been taken off the page printer, so when storing fails it is
        // gone and the outcome marks the job lost.
        made_.jobLost = true;
        return finish(fail(stored.error(), label));
    }
    // Updated only after a successful submit, so lastJobId() keeps the previous id when a call
    // fails.
    lastJobId_ = job.id;
    WriteFGLog(QStringLiteral("PRINT"),
               QStringLiteral("job %1 queued for ").arg(job.id) + job.printer +
                   (document.preview ? QStringLiteral(" as preview (") : QStringLiteral(" (")) + label +
                   u')');
    return finish(true);
}

// Framed page layout, one submission at a time; unlike PrintOrderS1 there is no whole-order mode,
// and the items are filtered by pvOrderTime.
PrintOutcome ReceiptPrinter::PrintOrder(const QString& pvOrderPID, const QString& pvOrderTime, bool pvPreview,
                                        const QString& pvCopy, const RequestRows& requestItems) {
    const QString label = QStringLiteral("frmTM88II_PrintOrder");
    return runPageJob(label, PrintJobKind::OrderSlip, [&](PrintJob& job) {
        job.orderPID = pvOrderPID;
        job.orderTime = pvOrderTime;
        // The copy flag is stored with the job as its options text.
        job.options = pvCopy;
        // The device in use before this slip is restored after a successful page, so the order
        // printer does not stay selected for later documents.
        const QString previousDevice = page_.PageDevice();
        // Preview is only switched on here, never off; a false pvPreview keeps whatever preview
        // state the page printer already had.
        if (pvPreview) page_.setPagePreview(true);
        const QString printer = kpSetting(QStringLiteral("OPrinter"));
        // An empty setting gets its own operator message instead of the generic "no page printer
        // named" error from setPageDeviceChecked.
        if (printer.isEmpty())
            return fail(printerMessage(label, QStringLiteral("未設定點單印表機, 無法列印")), label);
        if (const Expected<void> device = setPageDeviceChecked(printer); !device)
            return fail(device.error(), label);

        // The header row is read, copied into OrderPageHeader and closed before the items are
        // queried, because Order_Head runs again on every new page.
        Expected<DbResult> headerRow = readOpenHeader(db_, pvOrderPID, label);
        if (!headerRow) return fail(headerRow.error(), label);
        OrderPageHeader header;
        header.orderPID = headerRow->text(QStringLiteral("OrderPID"));
        header.custTotal = numberField(*headerRow, QStringLiteral("CustTotal"));
        header.orderDate = headerRow->value(QStringLiteral("OrderDate"));
        header.servID = headerRow->text(QStringLiteral("ServID"));
        // The result is closed here since everything needed has been copied into header.
        headerRow->close();

        // Items are limited to this submission and, when given, to the request's rows, sorted by
        // ListNO then RNo.
        const Expected<QList<OrderItem>> read = readOpenItems(
            db_, pvOrderPID,
            QStringLiteral("   AND OrderTime = ") + QuotStr(pvOrderTime) +
                requestRowsCondition(requestItems) + QStringLiteral("   ORDER BY ListNO, RNo "));
        if (!read) return fail(read.error(), label);
        const QList<OrderItem>& items = *read;
        // An empty item list is an error here, whereas PrintPack treats empty as nothing to print.
        if (items.isEmpty())
            return fail(printerMessage(label, QStringLiteral("無法讀取點單明細資料")), label);

        // A copy prints the number of the print it follows.
        if (pvCopy != QLatin1String("Y"))
            SlipNoText = QStringLiteral("點菜單號 - ") + fourDigits(orderSlipNumber());

        // From here the document is open; if a later step failed, runPageJob would close and
        // discard it.
        page_.PageStart();
        // The first five characters give hh:mm, e.g. "12:34:56" becomes "12:34"; Order_Head prints
        // it on every page.
        OrderTimeHM = pvOrderTime.left(5);
        Order_Head(header);
        // Each row is printed at a fixed font and alignment set inside the loop, because
        // Order_Head and Order_Tail change them at a page break.
        for (const OrderItem& item : items) {
            // Once the position passes 7400, the page gets its tail, a new page starts, and the
            // frame and column titles are drawn again before the row.
            if (page_.PageY() > 7400) {
                Order_Tail();
                page_.PageNew();
                Order_Head(header);
            }
            page_.setPageTableBorder(0);
            page_.setPageAlign(6);
            page_.setPageFontSize(10);
            page_.setPageFontBold(false);
            // Add-ons keep a space after their bracket on this slip.
            const QString name = kitchenItemName(item.itemName, item.itemType, item.priceCap);
            page_.PageTable(QStringLiteral("^500|<2000|>600|<700;"),
                            plainNumberText(item.listNo) + u'|' + name + u'|' + plainNumberText(item.qty) +
                                u'|' + (item.isComplimentary() ? QStringLiteral("招待") : QString()) + u';');
            if (!item.remark.isEmpty())
                page_.PageTable(QStringLiteral("<3800;"), QStringLiteral(" >> ") + item.remark + u';');
        }
        // Closing rule under the last item, 3800 wide to match the frame drawn by Order_Head.
        page_.PageLine(LeftMargin, page_.PageY(), LeftMargin + 3800, page_.PageY());
        Order_Tail();
        page_.PageEnd();
        // StatusText changes only when the document was composed as a preview.
        if (page_.PagePreview()) StatusText = QStringLiteral("印表完成..");
        // Runs only when the page finished; failure returns above leave the order printer
        // selected.
        page_.setPageDevice(previousDevice);
        return true;
    });
}

// Draws the frame from BoxTop for BoxHeight, then the slip number, three header rows and bordered
// column titles, leaving the position under the titles for the item rows.
void ReceiptPrinter::Order_Head(const OrderPageHeader& header) {
    page_.setPageLineSpacing(100);
    page_.setPagePen(50);
    page_.PageBox(LeftMargin, BoxTop, LeftMargin + 3800, BoxTop + BoxHeight);
    page_.setPageAlign(0);
    page_.setPageFontSize(14);
    page_.setPageY(BoxTop + 100);
    // SlipNoText must be set before the first Order_Head, since every page repeats it.
    page_.PageText(QStringLiteral("     ") + SlipNoText + kCrLf);
    page_.PageLine(LeftMargin, page_.PageY(), LeftMargin + 3800, page_.PageY());
    page_.setPageAlign(6);
    page_.setPageFontSize(10);
    page_.setPageFontBold(false);
    page_.setPageTableBorder(0);
    const QString format = QStringLiteral(">850|<1150|>880|<800;");
    // A head count of zero prints as an empty field, not as 0.
    page_.PageTable(format, QStringLiteral("桌 次:|") + header.orderPID + QStringLiteral("|人 數:|") +
                                (header.custTotal == 0 ? QString() : plainNumberText(header.custTotal)) +
                                u';');
    page_.PageTable(format, QStringLiteral("日 期:|") + DBDateDisp(dateTimeOfValue(header.orderDate)) +
                                QStringLiteral("|時 間:|") + OrderTimeHM + u';');
    // AlignLeftBytes pads the server id to 9 byte columns, keeping the page label aligned.
    page_.PageTable(format, QStringLiteral("服務員|") + AlignLeftBytes(header.servID, 9) +
                                QStringLiteral("|頁 次:|") + QString::number(page_.PageNumber()) + u';');
    page_.setPageY(page_.PageY() + 100);
    page_.setPageTableBorder(6);
    page_.setPageAlign(6);
    page_.setPageFontSize(10);
    page_.PageTable(QStringLiteral("^550|<1900|>600|<700;"), QStringLiteral("項|品   名|數量|備註;"));
}

// Resets the font and moves to a fixed point inside the foot of the frame, so a page ends in the
// same place however many rows it held.
void ReceiptPrinter::Order_Tail() {
    page_.setPageFontBold(false);
    page_.setPageAlign(0);
    page_.setPageFontSize(10);
    // BoxTop + BoxHeight - 250, e.g. 300 + 7800 - 250 = 7850 for those settings.
    page_.setPageY(BoxTop + BoxHeight - 250);
    page_.setPageX(LeftMargin + 50);
}

// Roll layout: whole order or one submission, optional amounts, joined tables and totals, ending
// with the business day.
PrintOutcome ReceiptPrinter::PrintOrderS1(const QString& pvOrderPID, const QString& pvOrderTime,
                                          bool pvPreview, const QString& pvCopy,
                                          const RequestRows& requestItems) {
    const QString label = QStringLiteral("frmTM88II_PrintOrderS1");
    return runPageJob(label, PrintJobKind::OrderSlip, [&](PrintJob& job) {
        job.orderPID = pvOrderPID;
        job.orderTime = pvOrderTime;
        job.options = pvCopy;
        // An empty or unknown setting fails here with the printer name in the message; unlike
        // PrintOrder, the previous device is not restored afterwards.
        const QString printer = kpSetting(QStringLiteral("OPrinter"));
        if (!IsPrinterInstalled(printer))
            return fail(printerMessage(label, QStringLiteral("沒有安裝印表機:") + printer), label);
        // The device is set before preview so both are in place before PageStart.
        page_.setPageDevice(printer);
        if (pvPreview) page_.setPagePreview(true);

        Expected<DbResult> headerRow = readOpenHeader(db_, pvOrderPID, label);
        if (!headerRow) return fail(headerRow.error(), label);
        // TblName is kept for the joined-tables lookup and for the heading when sequence numbers
        // are off.
        const QString tblName = headerRow->text(QStringLiteral("TblName"));
        const QString custTotal = plainNumberText(numberField(*headerRow, QStringLiteral("CustTotal")));
        QString remark = headerRow->text(QStringLiteral("Remark"));
        headerRow->close();
        // Only a joined-table remark is printed, with the tables joined to this one.
        if (remark.startsWith(QStringLiteral("桌數:"))) {
            const Expected<QString> joined =
                joinedTablesText(db_, tblName, QStringLiteral(" WHERE OPDate is NULL "));
            if (!joined) return fail(joined.error(), label);
            remark += *joined;
        } else {
            remark.clear();
        }

        // PrintOrderListAll comes from the load; "Y" lists every submission even when a time is
        // given.
        const bool listAll = PrintOrderListAll == QLatin1String("Y");
        // Either an empty time (reprint) or list-all mode reads all open items, ordered by
        // FileDate then ListNo, with no time or request-row filter.
        const bool wholeOrder = pvOrderTime.isEmpty() || listAll;
        Expected<QList<OrderItem>> read = readOpenItems(
            db_, pvOrderPID,
            wholeOrder ? QStringLiteral("   ORDER BY FileDate, ListNo ")
                       : QStringLiteral("   AND OrderTime = ") + QuotStr(pvOrderTime) +
                             requestRowsCondition(requestItems) + QStringLiteral("   ORDER BY ListNO"));
        if (!read) return fail(read.error(), label);
        QList<OrderItem>& items = *read;
        if (items.isEmpty())
            return fail(printerMessage(label, QStringLiteral("無法讀取點單明細資料")), label);
        // In whole-order mode the request's rows are moved to the end, so the current submission
        // follows the earlier ones.
        if (wholeOrder) placeRequestRowsLast(items, requestItems);
        // The user shown in the heading is taken from the first item after reordering.
        const QString orderUserID = items.first().orderUserID;

        // Three cases: an empty time gives a reprint heading from the order id; a copy keeps the
        // last number; otherwise a new number is drawn (0 when numbering fails).
        if (pvOrderTime.isEmpty())
            SlipNoText = pvOrderPID + QStringLiteral(" 補印明細");
        else if (pvCopy != QLatin1String("Y"))
            SlipNoText = QStringLiteral("點菜單號 - ") + fourDigits(orderSlipNumber());

        page_.PageStart();
        page_.setPageAlign(6);
        page_.setPageY(BoxTop + 100);
        page_.setPageX(LeftMargin + 500);
        page_.setPageFontName(QStringLiteral("細明體"));
        page_.setPageFontSize(15);
        page_.setPageFontBold(true);
        // With chkNoSeqNo "Y" the heading shows the table name, head count and user; otherwise the
        // order id, slip number, time and user.
        const bool noSeqNo = kpSetting(QStringLiteral("chkNoSeqNo")) == QLatin1String("Y");
        if (noSeqNo)
            page_.PageText(QStringLiteral("桌名: ") + tblName + kCrLf);
        else
            page_.PageText(QStringLiteral("桌次: ") + pvOrderPID + kCrLf);
        page_.setPageLineSpacing(110);
        page_.setPagePen(50);
        if (!remark.isEmpty()) {
            page_.setPageFontSize(13);
            page_.setPageY(page_.PageY() + 30);
            page_.PageParagraph(QStringLiteral("   ") + remark);
        }
        page_.setPageFontSize(12);
        page_.setPageY(page_.PageY() + 90);
        if (noSeqNo) {
            page_.PageText(QStringLiteral(" 客 數: ") + custTotal + kCrLf);
            page_.PageText(QStringLiteral(" 人 員: ") + AlignLeftBytes(orderUserID, 6) + kCrLf);
        } else {
            // A reprint has no time, so a dash placeholder fills the field.
            const QString hm = pvOrderTime.isEmpty() ? QStringLiteral("  -  ") : pvOrderTime.left(5);
            page_.PageText(SlipNoText + QStringLiteral("     ") + QStringLiteral("客數:") + custTotal +
                           kCrLf);
            page_.PageText(QStringLiteral("點單時間:") + hm + QStringLiteral("    ") +
                           QStringLiteral("人員:") + AlignLeftBytes(orderUserID, 6) + kCrLf);
        }
        page_.setPageY(page_.PageY() + 50);
        pageRule();
        page_.setPageFontBold(false);
        page_.setPageTableBorder(0);
        // PrintOrderNoAmt on the business day drops the amount column; complimentary items then
        // get a bracketed mark on the name instead.
        const bool noAmounts = day_.PrintOrderNoAmt == QLatin1String("Y");
        if (noAmounts)
            page_.PageTable(QStringLiteral("<2650|>900"), QStringLiteral("      品名|數量;"));
        else
            page_.PageTable(QStringLiteral("<2300|^650|>650"), QStringLiteral("      品名|數量|金額;"));
        page_.setPageFontBold(false);
        pageRule();
        page_.setPageY(page_.PageY() + 100);

        page_.setPageAlign(6);
        page_.setPageFontSize(13);
        page_.setPageFontBold(false);
        // The row format must match the title format chosen above: two columns without amounts,
        // three with them.
        const QString format = noAmounts ? QStringLiteral("2650|>900") : QStringLiteral("2450|>400|>800");
        int count = 0;
        double subtotal = 0;
        bool separatorDealt = false;
        for (const OrderItem& item : items) {
            // Items whose name ends in "-." are skipped entirely: not printed, counted or added to
            // the subtotal.
            if (item.itemName.endsWith(QStringLiteral("-."))) continue;
            // A name of six dashes is a divider row: it draws a short rule and is not counted.
            if (item.itemName == QLatin1String("------")) {
                page_.setPageY(page_.PageY() + 100);
                page_.PageLine(LeftMargin, page_.PageY(), 3000, page_.PageY());
                page_.setPageY(page_.PageY() + 200);
                continue;
            }
            ++count;
            const QString name = slipItemName(item.itemName, item.itemType, item.priceCap);
            const QString body =
                noAmounts
                    ? name + (item.isComplimentary() ? QStringLiteral("[招待]") : QString()) + u'|' +
                          plainNumberText(item.qty) + u';'
                    : name + u'|' + plainNumberText(item.qty) + u'|' +
                          (item.isComplimentary() ? QStringLiteral("招待") : plainNumberText(item.amt)) +
                          u';';
            // Listing every submission: two rules mark where the current one begins.
            const bool current =
                requestItems ? requestItems->contains(item.rno) : item.orderTime == pvOrderTime;
            // Only the first current item triggers the double rule; when it is also the first
            // printed item (count 1) nothing precedes it, so no rule is drawn. E.g. rows A
            // (earlier) and B (current): at B count is 2, so two rules go above B.
            if (listAll && !separatorDealt && current) {
                separatorDealt = true;
                if (count != 1) {
                    pageRule();
                    page_.setPageY(page_.PageY() + 30);
                    pageRule();
                    page_.setPageY(page_.PageY() + 100);
                }
            }
            page_.PageTable(format, body);
            if (!item.remark.isEmpty())
                page_.PageTable(QStringLiteral("<3680;"), QStringLiteral(" -> ") + item.remark + u';');
            // Amounts are floored before summing, e.g. 12.5 and 7.9 add up to 19; complimentary
            // items still add their amt.
            subtotal += std::floor(item.amt);
        }
        pageRule();
        page_.setPageFontSize(12);
        page_.setPageFontBold(false);
        page_.setPageY(page_.PageY() + 50);
        // count excludes skipped and divider rows.
        page_.PageParagraph(QStringLiteral(" <共") + QString::number(count) + QStringLiteral("項> "));
        // The subtotal row is printed only with chkPrintOrderTotal "Y".
        if (kpSetting(QStringLiteral("chkPrintOrderTotal")) == QLatin1String("Y")) orderAmountRow(subtotal);
        if (kpSetting(QStringLiteral("chkPrintTableAgain")) == QLatin1String("Y")) {
            page_.setPageY(page_.PageY() + 50);
            page_.PageParagraph(QStringLiteral(" [桌次:") + pvOrderPID + u']');
        }
        page_.setPageFontBold(true);
        page_.setPageAlign(6);
        page_.setPageFontSize(10);
        page_.setPageY(page_.PageY() + 100);
        page_.setPageX(LeftMargin + 50);
        page_.PageText(kCrLf);
        page_.setPageFontBold(false);
        // Ends with the business day's OpDate in brackets.
        page_.PageText(u'[' + day_.OpDate + QStringLiteral("] ") + kCrLf);
        page_.PageEnd();
        // Border 4 carries into the next document, since the page printer keeps its settings
        // between documents.
        page_.setPageTableBorder(4);
        if (page_.PagePreview()) StatusText = QStringLiteral("點菜單印表完成..");
        return true;
    });
}

// The order id is built as table name, dash, sequence, and only the submission at pvOrderTime is
// read.
PrintOutcome ReceiptPrinter::PrintPack(const QString& pvTblName, const QString& pvTblSeq,
                                       const QString& pvOrderTime, bool pvPreview) {
    const QString label = QStringLiteral("frmTM88II_PrintPack");
    return runPageJob(label, PrintJobKind::PackSlip, [&](PrintJob& job) {
        // The same id is used for the job, the header row and the item query.
        const QString pid = pvTblName + u'-' + pvTblSeq;
        job.orderPID = pid;
        job.orderTime = pvOrderTime;
        // The PackPrinter setting must name an installed printer; an empty one fails the check.
        if (const Expected<void> device = setPageDeviceChecked(kpSetting(QStringLiteral("PackPrinter")));
            !device)
            return fail(device.error(), label);
        // Only the cashier program previews pack slips; here preview ends.
        page_.setPagePreview(processSettings().Prog == QLatin1String("ZI0001") ? pvPreview : false);

        // Area and table numbers decide the item filter and whether an address is printed.
        Expected<DbResult> headerRow = readOpenHeader(db_, pid, label);
        if (!headerRow) return fail(headerRow.error(), label);
        const double areaNo = numberField(*headerRow, QStringLiteral("AreaNo"));
        const double tblNo = numberField(*headerRow, QStringLiteral("TblNo"));
        const QString custTotal = plainNumberText(numberField(*headerRow, QStringLiteral("CustTotal")));
        headerRow->close();

        // A dine-in order packs only its take-away, take-out and delivery items.
        Expected<DbResult> rows =
            queryRows(db_, QStringLiteral(" SELECT *") + QStringLiteral(" From ORDERI") +
                               QStringLiteral(" Where OrderPID = ") + QuotStr(pid) +
                               QStringLiteral("   AND OPDate Is Null") +
                               QStringLiteral("   AND OrderTime = ") + QuotStr(pvOrderTime) +
                               (isTakeAwayOrder(tblNo, areaNo)
                                    ? QString()
                                    : QStringLiteral("   AND ServType in ( '外帶', '外賣', '外送') ")) +
                               QStringLiteral("   ORDER BY ListNO"));
        // The query error carries no label until fail() adds one.
        if (!rows) return fail(rows.error(), label);
        const Expected<QList<OrderItem>> read = readOrderItems(*rows);
        if (!read) return fail(read.error(), label);
        const QList<OrderItem>& items = *read;
        // No items to pack returns false with nothing noted, and runPageJob queues nothing; the
        // document has not been started yet.
        if (items.isEmpty()) return false;

        page_.PageStart();
        page_.setPagePen(50);
        page_.setPageLineSpacing(110);
        page_.setPageAlign(6);
        // This slip positions text from a fixed x of 500 for the title rather than from
        // LeftMargin.
        page_.setPageX(500);
        page_.setPageFontSize(14);
        page_.PageText(QStringLiteral("  <打包單>   ") + kCrLf);
        page_.setPageX(LeftMargin + 200);
        page_.setPageY(page_.PageY() + 100);
        page_.setPageFontBold(true);
        page_.setPageFontSize(18);
        page_.PageText(pvTblName + QStringLiteral(" - ") + pvTblSeq + kCrLf);
        page_.setPageX(LeftMargin + 50);
        page_.setPageY(page_.PageY() + 100);
        page_.setPageFontBold(false);
        page_.setPageFontSize(12);
        page_.PageText(QStringLiteral("點單時間:") + pvOrderTime.left(5) + QStringLiteral("     客數:") +
                       custTotal + kCrLf);
        page_.setPageY(page_.PageY() + 50);
        pageRule();
        page_.setPageLineSpacing(110);
        page_.setPagePen(70);
        page_.setPageTableBorder(0);
        page_.PageTable(QStringLiteral("<2700|>900"), QStringLiteral("      品名|數量;"));
        page_.setPageFontBold(false);
        pageRule();
        page_.setPageY(page_.PageY() + 100);

        // count counts every row, portions only food; e.g. two meals and one T1 wrapper give 3
        // items and 2 portions.
        int count = 0;
        double portions = 0;
        double amount = 0;
        for (const OrderItem& item : items) {
            page_.setPageAlign(6);
            page_.setPageFontSize(14);
            page_.setPageFontBold(false);
            ++count;
            // Take-away wrappers are listed but are no portions of food.
            const QString type = item.itemType.trimmed();
            // itemType is trimmed first, so a padded "T1 " is still excluded.
            if (type != QLatin1String("T1") && type != QLatin1String("TN")) portions += item.qty;
            QString body = slipItemName(item.itemName, item.itemType, item.priceCap);
            if (!item.remark.isEmpty()) body += QStringLiteral(" [") + item.remark + u']';
            page_.PageTable(QStringLiteral("<2700|>900"), body + u'|' + plainNumberText(item.qty) + u';');
            // Unlike the roll order slip, amounts are summed unfloored and include every listed
            // row.
            amount += item.amt;
        }
        pageRule();
        // The same chkPrintOrderTotal setting controls the total on both slips.
        if (kpSetting(QStringLiteral("chkPrintOrderTotal")) == QLatin1String("Y")) orderAmountRow(amount);
        page_.setPageFontSize(14);
        page_.setPageFontBold(false);
        page_.setPageY(page_.PageY() + 150);
        page_.PageText(QStringLiteral(" <共") + QString::number(count) + QStringLiteral("項, ") +
                       plainNumberText(portions) + QStringLiteral("份> ") + kCrLf);

        // Delivery orders carry the customer's address when the shop asks for it.
        if (upperParam(db_, QStringLiteral("PrintPackAddr"), QStringLiteral("N")) == QLatin1String("Y") &&
            areaNo > 91) {
            // Looked up by table name; a failed lookup ends the document, while no customer found
            // prints the labels with empty values.
            const Expected<std::optional<PackAddress>> found = findDeliveryCustomer(db_, pvTblName);
            if (!found) return fail(found.error(), label);
            // A missing customer becomes a default PackAddress, so the four lines are still
            // printed.
            const PackAddress customer = found->value_or(PackAddress{});
            page_.PageParagraph(QStringLiteral("客戶：") + customer.name);
            page_.PageParagraph(QStringLiteral("電話：") + customer.telephone);
            page_.PageParagraph(QStringLiteral("地址：") + customer.address1 + u' ' + customer.address2);
            page_.PageParagraph(QStringLiteral("."));
        }
        // The document is closed only on this path; earlier failures are closed by runPageJob.
        page_.PageEnd();
        return true;
    });
}

// Uses no database: the slip shows only the given table name, sequence, time and the business day.
PrintOutcome
ReceiptPrinter::PrintToGo(const QString& pvTblName, const QString& pvTblSeq, const QString& pvOrderTime,
                          bool /*pvPreview: the number slip is printed whatever the caller asks*/) {
    const QString label = QStringLiteral("frmTM88II_PrintToGo");
    return runPageJob(label, PrintJobKind::TakeAwaySlip, [&](PrintJob& job) {
        job.orderPID = pvTblName + u'-' + pvTblSeq;
        job.orderTime = pvOrderTime;
        // A failed device check returns before PageStart, so no document is left open.
        if (const Expected<void> device = setPageDeviceChecked(kpSetting(QStringLiteral("ToGoPrinter")));
            !device)
            return fail(device.error(), label);
        // Positions are fixed numbers, independent of LeftMargin and the other loaded layout
        // settings.
        page_.PageStart();
        page_.setPagePen(50);
        page_.setPageLineSpacing(110);
        page_.setPageAlign(6);
        page_.setPageX(500);
        page_.setPageY(300);
        page_.setPageFontSize(12);
        page_.PageText(QStringLiteral("<號碼單>") + QStringLiteral("  點單時間:") + pvOrderTime + kCrLf);
        page_.setPageY(page_.PageY() + 50);
        page_.setPageX(800);
        page_.PageLine(800, page_.PageY(), 2850, page_.PageY());
        page_.setPageX(500);
        page_.setPageY(page_.PageY() + 100);
        page_.setPageFontBold(true);
        page_.setPageFontSize(18);
        page_.PageText(QStringLiteral("  ") + pvTblName + kCrLf);
        page_.setPageX(500);
        page_.setPageY(page_.PageY() + 100);
        page_.PageText(QStringLiteral("  序號: ") + pvTblSeq + kCrLf);
        page_.setPageX(500);
        page_.setPageY(page_.PageY() + 100);
        page_.setPageFontSize(12);
        // The business day's OpDate closes the slip in angle brackets.
        page_.PageText(QStringLiteral("  <") + day_.OpDate + u'>' + kCrLf);
        page_.PageEnd();
        return true;
    });
}

} // namespace tcpsrv
