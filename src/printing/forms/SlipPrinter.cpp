// The kitchen/slip printer form: its load, the preparation of PrintKPort
// (header, rows, ticket number), the item slip pass and the hand-over of
// each composed document to the queue. The kitchen ticket, the item slips
// and the kitchen list are composed in their own files.
#include "printing/forms/SlipPrinter.h"

#include "base/ProcessSettings.h"
#include "base/UserSettings.h"
#include "db/AuditLog.h"
#include "db/BusinessDay.h"
#include "db/CodeLookup.h"
#include "db/DbConnection.h"
#include "db/Numbering.h"
#include "db/PrintJobTable.h"
#include "db/SlipNumber.h"
#include "db/SqlLiterals.h"
#include "logs/ActivityTrace.h"
#include "printing/forms/PrintQuery.h"
#include "printing/spool/PrintJobQueue.h"
#include "printing/spool/TicketMarks.h"
#include "text/NumberFormat.h"
#include "text/NumericText.h"

#include <utility>

namespace tcpsrv {

namespace {

// The label under which PrintKPort and its steps note their errors.
const QString kPrintKPort = QStringLiteral("PrintKPort");

} // namespace

// PrintKPort calls this first; because Loaded is never cleared here, the settings read by load
// stay fixed after the first call.
void SlipPrinter::ensureLoaded() {
    if (Loaded) return;
    Loaded = true; // once per run, even when a step fails
    load();
}

void SlipPrinter::load() {
    BoxTop = 100;
    ContentWidth = 3680;
    BoxHeight = 8000;
    const double percent = numericValue(kpSetting(QStringLiteral("KPortLP")));
    // Spacing outside 100 to 200 percent falls back to 110; 150 is kept, 250 becomes 110, and a
    // fraction is truncated.
    LineSpacingPercent = (percent < 100 || percent > 200) ? 110 : static_cast<int>(percent);
    QString margin = GetUserSetting(QStringLiteral("ZE3"), QStringLiteral("TM"), QStringLiteral("TMXLT"));
    if (margin.isEmpty()) margin = QStringLiteral("90");
    const double value = numericValue(margin);
    // A margin outside 0 to 300 falls back to 90, as an empty one does.
    LeftMargin = (value < 0 || value > 300) ? 90 : static_cast<int>(value);
    page_.setPageOrientation(0);
    page_.setPagePreview(false);
    page_.setPageTableBorder(10);
    page_.setPageMargins(0, 0, 0, 0);
    page_.setPageFontName(QStringLiteral("Arial"));
    if (kpSetting(QStringLiteral("KPortFORM")) == QLatin1String("Y")) KPortFORM = QStringLiteral("ORDER");
    KPAddTblName = upperParam(db_, QStringLiteral("KPAddTblName"), QString());
    KPAlertQty = upperParam(db_, QStringLiteral("KPAlertQty"), QString());
    // Being assigned after the KPortFORM setting, KPAlertQty = Y overrides the ORDER form.
    if (KPAlertQty == QLatin1String("Y")) KPortFORM = QStringLiteral("KPAlertQty");
    KPLongSize = upperParam(db_, QStringLiteral("KPLongSize"), QStringLiteral("N"));
    VerticalLimit = 2550;
    PrintCheckSkip = upperParam(db_, QStringLiteral("PrintCheckSkip"), QStringLiteral("N"));
    // One customer name in the process settings changes the table caption.
    if (processSettings().CustName == QStringLiteral("藍灣小館")) TableCaption = QStringLiteral("桌號");
    KPChangeItemRed = upperParam(db_, QStringLiteral("KPChangeItemRed"), QStringLiteral("N"));
    KPTakeOutRED = upperParam(db_, QStringLiteral("KPTakeOutRED"), QStringLiteral("N"));
    TopOffset = static_cast<int>(numericValue(kpSetting(QStringLiteral("lblSlipTopMargin"))));
    // The size of the ticket's item rows: a parameter of the shop, 14 points
    // when it is missing or holds no size.
    ItemFontSize = 14;
    const double size = numericValue(upperParam(db_, QStringLiteral("KPFontSize"), QString()));
    if (size > 0) ItemFontSize = size;
}

// Stamps the outcome with the done flag and the current KPortSlipNo, and leaves made_ reset to a
// default outcome.
PrintOutcome SlipPrinter::finish(bool done) {
    made_.done = done;
    made_.ticketNumber = KPortSlipNo;
    return std::exchange(made_, PrintOutcome());
}

bool SlipPrinter::IsPrinterInstalled(const QString& pvPrinter) {
    return tcpsrv::IsPrinterInstalled(lookup_, pvPrinter);
}

void SlipPrinter::resetDocName() {
    page_.setPageDocName(processSettings().Prog);
}

// Queues whatever has been composed on the page as one job, and fill lets the caller set the job's
// own fields. It returns false when nothing was composed (noting no error) or when queueing fails.
bool SlipPrinter::submitDocument(const QString& label, const QString& kind,
                                 const std::function<void(PrintJob&)>& fill) {
    const PageDocument document = page_.takeDocument();
    if (document.isEmpty()) return false;
    PrintJob job;
    job.printer = document.device;
    job.kind = kind;
    job.document = document.toStoredText();
    fill(job);
    const QueuedJob queued = queueMarkedJob(queue_, job);
    if (!queued) {
        // jobLost stays set once any job in this call has lost its row.
        made_.jobLost = made_.jobLost || queued.rowLost;
        // A slip that will not print leaves its dish unmarked, as a failed
        // delivery would.
        if (marksItemSlip(kind)) (void)clearFailedTicketMarks(db_, job);
        OpError error = *queued.failure;
        // The kitchen list's failure is put in front of the operator.
        error.loud = kind == PrintJobKind::KitchenList;
        note(error, label);
        return false;
    }
    // Only kitchen-ticket kinds copy the job's ticket mark into the outcome.
    if (marksKitchenTicket(kind)) made_.itemsMarked = job.ticketMark;
    WriteFGLog(QStringLiteral("PRINT"), QStringLiteral("job %1 queued for ").arg(job.id) + job.printer +
                                            QStringLiteral(" (") + label + u')');
    return true;
}

// Reads the open header (OPDate null) of the order. A query error and a missing row both log the
// same message and return false, which ends PrintKPort.
bool SlipPrinter::readOrderHeader(KPortCall& call) {
    Expected<DbResult> row =
        queryBound(db_, QStringLiteral(" SELECT * From ORDERH Where OPDate Is Null   AND OrderPID = ?"),
                   {sqlText(call.orderPID)});
    const bool found = row && row->next();
    // A result whose cursor ended in error is turned into that error, so it is noted instead of
    // being read as a found row.
    if (row && !row->ok()) row = row->error();
    if (!row) note(row.error(), kPrintKPort);
    if (!found || !row) {
        WriteLog(QStringLiteral("無法讀取點單主檔:") + call.orderPID);
        return false;
    }
    const double areaNo = numberField(*row, QStringLiteral("AreaNo"));
    call.custTotal = numberField(*row, QStringLiteral("CustTotal"));
    call.tblName = row->text(QStringLiteral("TblName"));
    call.servID = row->text(QStringLiteral("ServID"));
    const QString remark = row->text(QStringLiteral("Remark"));
    // The header result is closed before the queries for joined tables and the area remark run.
    row->close();
    // A remark starting with the table-count prefix gets the joined tables appended, for example
    // the remark followed by "/A02/A03".
    if (remark.startsWith(QStringLiteral("桌數:")))
        call.tablesText =
            remark + joinedTables(call.tblName, QStringLiteral("   AND CheckNo = '' "), kPrintKPort);
    call.areaRemark = areaRemark(areaNo, kPrintKPort);
    return true;
}

// Collects the open orders whose Remark is "同:" plus this table name, in area and table order, as
// "/name" pieces. The table name is quoted into the text, while checkNoCondition is appended as it
// is.
QString SlipPrinter::joinedTables(const QString& tblName, const QString& checkNoCondition,
                                  const QString& label) {
    const QString columns = checkNoCondition.isEmpty()
                                ? QStringLiteral("SELECT TblName, OrderPID, OrderAmt ")
                                : QStringLiteral("SELECT TblName, OrderPID, OrderAmt , 'V' ");
    Expected<DbResult> rows = queryRows(
        db_, columns + QStringLiteral(" From OrderH ") + QStringLiteral(" WHERE OPDate is NULL ") +
                 checkNoCondition + QStringLiteral("   AND Remark = ") +
                 QuotStr(QStringLiteral("同:") + tblName) + QStringLiteral(" order by areano , tblno "));
    // A failure leaves the tables read so far (none when the query failed).
    QString text;
    if (!rows) {
        note(rows.error(), label);
        return text;
    }
    while (rows->next())
        text += QLatin1Char('/') + rows->text(QStringLiteral("TblName"));
    if (!rows->ok()) {
        note(rows->error(), label);
        return text;
    }
    rows->close();
    return text;
}

// Gives the area's Remark, which is empty when there is no such area or the query fails; the item
// slips compare it with "RED".
QString SlipPrinter::areaRemark(double areaNo, const QString& label) {
    Expected<DbResult> row = queryBound(db_, QStringLiteral("Select * From TBLAREA WHERE AreaNo = ?"),
                                        {sqlNumber(plainNumberText(areaNo))});
    QString remark;
    if (!row) {
        note(row.error(), label);
        return remark;
    }
    if (row->next()) remark = row->text(QStringLiteral("Remark"));
    if (!row->ok()) {
        note(row->error(), label);
        return remark;
    }
    row->close();
    return remark;
}

// Reads the rows of this order, order time and kitchen port that are not voided, narrowed to the
// requested rows. Rows whose names start with '^' are left out, and the rest come in ListNO order.
// Any failure gives an empty set, which PrintKPort treats as nothing to print.
KitchenRowSet SlipPrinter::readSubmissionRows(const KPortCall& call) {
    SqlArgs args{sqlText(call.orderPID), sqlText(call.orderTime), sqlText(call.kport)};
    QString sql = QStringLiteral(" SELECT * From ORDERI WHERE OrderPID = ?   AND OPDate Is Null"
                                 "   AND OrderTime = ?   AND KPort = ?");
    // The request condition appends its own placeholders to args after the three fixed ones, so
    // their order must match.
    sql += requestRowsBoundCondition(call.requestItems, &args);
    sql += QStringLiteral("   AND Left(ItemName, 1) <> '^'    ORDER BY ListNO");
    Expected<DbResult> result = queryBound(db_, sql, args);
    if (!result) {
        note(result.error(), kPrintKPort);
        return KitchenRowSet();
    }
    Expected<QList<KitchenItemRow>> rows = readKitchenItemRows(*result);
    if (!rows) {
        note(rows.error(), kPrintKPort);
        return KitchenRowSet();
    }
    return KitchenRowSet(std::move(*rows));
}

void SlipPrinter::numberTicket(KPortCall& call, const KitchenRowSet& rows) {
    const KitchenItemRow& first = rows.first();
    call.kpName = first.refKPType;
    QString description;
    if (getCodeDscp(db_, QStringLiteral("KPTYPE"), first.refKPType, description) && !description.isEmpty())
        call.kpName = description;
    // Only the first row decides: a set whose first row has no mark is numbered as a first print,
    // even when later rows carry marks.
    if (first.kpMark.isEmpty()) {
        call.firstPrint = true;
        const Expected<DrawnNumber> drawn = getNextNo(db_, QStringLiteral("KPLIST"), call.kport, call.noBy);
        // A failed draw is logged but still yields a ticket, numbered 0.
        if (!drawn) {
            note(drawn.error(), kPrintKPort);
            WriteLog(QStringLiteral("編號程序錯誤-") + QStringLiteral("KPort:") + call.kport +
                     QStringLiteral("/NoBy:") + call.noBy);
        }
        const qint64 number = drawn ? drawn->number : 0;
        KPortSlipNo = number;
        call.title = call.kpName + QStringLiteral("出菜單-") + fourDigits(number);
    } else {
        // A reprint reuses the stored mark, both as the ticket number and as the text of the
        // title.
        KPortSlipNo = static_cast<qint64>(numericValue(first.kpMark));
        // Kitchen printer types AK and KA keep the ticket's own title on a reprint.
        const bool keepsTitle =
            first.refKPType == QLatin1String("AK") || first.refKPType == QLatin1String("KA");
        call.title =
            call.kpName + (keepsTitle ? QStringLiteral("出菜單-") : QStringLiteral("補印單-")) + first.kpMark;
    }
}

// Checks the printer, reads the order header and the submission rows, and numbers the ticket. It
// then prints the ticket and/or item slips as the two Y flags ask.
PrintOutcome SlipPrinter::PrintKPort(const QString& pvOrderPID, const QString& pvOrderTime,
                                     const QString& pvKPort, const QString& pvPrinter,
                                     const QString& pvPrintList, const QString& pvPrintItem, bool pvPreview,
                                     const RequestRows& requestItems) {
    made_ = PrintOutcome();
    ensureLoaded();
    page_.setPagePreview(pvPreview);
    if (pvPrinter.isEmpty()) {
        WriteLog(QStringLiteral("廚房印表機設定錯誤(pvPrinter), 無法列印:") + pvPrinter);
        return finish(false);
    }
    if (!IsPrinterInstalled(pvPrinter)) {
        WriteLog(QStringLiteral("廚房印表機尚未安裝(pvPrinter), 無法列印:") + pvPrinter);
        return finish(false);
    }
    page_.setPageDevice(pvPrinter);
    // chkNoBell = Y marks the bell as already done for this call.
    bellDone_ = kpSetting(QStringLiteral("chkNoBell")) == QLatin1String("Y");

    KPortCall call;
    call.orderPID = pvOrderPID;
    call.orderTime = pvOrderTime;
    call.requestItems = requestItems;
    call.kport = pvKPort;
    call.printer = pvPrinter;
    // Ticket and slip numbers are drawn within the business day's numbering period.
    call.noBy = day_.numberingPeriod();
    if (!readOrderHeader(call)) return finish(false);
    call.sortSwitch = upperParam(db_, QStringLiteral("KPSortByType"), QString());

    KitchenRowSet rows = readSubmissionRows(call);
    if (rows.isEmpty()) return finish(true); // nothing to print, no number taken
    numberTicket(call, rows);

    // The ticket goes first, because printItemSlips takes its total from the ticket's item count
    // when a ticket was printed.
    const bool ticket = pvPrintList == QLatin1String("Y");
    if (ticket) printKitchenTicket(call, rows, pvPreview);
    if (pvPrintItem == QLatin1String("Y")) printItemSlips(call, rows, ticket);
    // Done is reported even when a job failed to queue; such failures travel as noted errors and
    // jobLost.
    return finish(true);
}

// Reuses a row's existing slip mark, logging it as a reprint for small slips. Otherwise it draws a
// number under "S" plus the port from its second character, so "PK" gives "SK". drawn is true only
// for a freshly drawn positive number.
QString SlipPrinter::itemSlipNumber(const KPortCall& call, const KitchenItemRow& row, bool shortOrRed,
                                    bool* drawn) {
    *drawn = false;
    if (!row.ksMark.isEmpty()) {
        if (shortOrRed)
            WriteAPLog(db_, QStringLiteral("ZEROzezUdo"), QStringLiteral("補印菜條"),
                       row.orderPID + QLatin1Char(':') + row.itemName + QLatin1Char('(') +
                           QString::number(row.rNo) + QLatin1Char(')'));
        return row.ksMark;
    }
    // Item slips of the kitchen run under "SK", those of the bar under "SB".
    const Expected<DrawnNumber> number =
        getNextNo(db_, QStringLiteral("KPITEM"), QStringLiteral("S") + call.kport.mid(1), call.noBy);
    if (!number) note(number.error(), kPrintKPort);
    // A failed draw gives number 0, and that number is still written to the row.
    const QString text = fourDigits(number ? number->number : 0);
    *drawn = number && number->number > 0;
    // The row carries its slip number before the slip is printed.
    const DbResult marked = db_.executeBound(QStringLiteral("UPDATE ORDERI SET KSMark = ? WHERE RNo = ?"),
                                             {sqlText(text), sqlNumber(row.rNo)});
    if (!marked.ok()) note(marked.error(), kPrintKPort);
    return text;
}

// Walks all rows from the first and prints one slip per row, long or small as KPLongSize says.
// Separator rows are skipped only on small slips and take no sequence number.
void SlipPrinter::printItemSlips(KPortCall& call, KitchenRowSet& rows, bool ticketPrinted) {
    rows.moveFirst();
    const bool longSlips = KPLongSize == QLatin1String("Y");
    const int total = ticketPrinted ? call.ticketItemCount : static_cast<int>(rows.count());
    int seq = 0;
    for (; !rows.atEnd(); rows.moveNext()) {
        const KitchenItemRow row = rows.current();
        if (!longSlips && (row.itemName == QLatin1String("---") || row.itemName == QLatin1String("------")))
            continue;
        ++seq;
        bool drawn = false;
        const QString number = itemSlipNumber(call, row, !longSlips, &drawn);
        // The slip number goes into the marks only when freshly drawn; a reused mark leaves it
        // empty.
        slip_ = SlipMarks{row.orderPID, row.orderTime, call.kport,       drawn ? number : QString(),
                          row.listNo,   row.listNo,    call.requestItems};
        // A small slip is red for a take-out row when KPTakeOutRED is Y, or when the order's area
        // remark is RED.
        if (longSlips)
            PrintKPortItem(rows, number, seq, total, call.servID);
        else
            printSmallSlip(rows, number, call.custTotal, call.kpName,
                           (row.servType == QStringLiteral("外帶") && KPTakeOutRED == QLatin1String("Y")) ||
                               call.areaRemark == QLatin1String("RED"));
    }
}

} // namespace tcpsrv
