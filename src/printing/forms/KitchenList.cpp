// The kitchen list of the slip printer form (Print_KList): every kitchen
// item of a submission, for the dish counter, on the printer of "OPrinter2".
#include "printing/forms/SlipPrinter.h"

#include "db/BusinessDay.h"
#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/SqlLiterals.h"
#include "printing/escpos/ByteColumns.h"
#include "printing/forms/PrintQuery.h"
#include "printing/page/PageSteps.h"
#include "printing/spool/TicketMarks.h"
#include "text/NumberFormat.h"

namespace tcpsrv {

namespace {

const QString kArial = QStringLiteral("Arial");
// The printer font name used for red print. It is set with size 8 or 12 for the red banner lines.
const QString kRed = QStringLiteral("8 cpi (RED)");

} // namespace

// Builds the page-printed kitchen list of a submission: it reads the open order header, the joined
// tables and the area remark, then the items, lays them out through PageSteps and queues the page
// as a KitchenList job. It returns finish(false) when the printer is missing, the order is not
// open or no item matches.
PrintOutcome SlipPrinter::Print_KList(const QString& pvOrderPID, const QString& pvOrderTime,
                                      const RequestRows& requestItems) {
    const QString label = QStringLiteral("Print_KList");
    // Clears the outcome of the previous call, so its errors and its flag do not carry into this
    // one.
    made_ = PrintOutcome();
    // A statement that fails is put in front of the operator.
    auto failed = [&](OpError error) {
        error.loud = true;
        note(error, label);
        return finish(false);
    };
    // Amounts are printed unless the setting is exactly "Y".
    const bool amounts = kpSetting(QStringLiteral("chkKListNoAmt")) != QLatin1String("Y");
    ensureLoaded();
    const QString printer = kpSetting(QStringLiteral("OPrinter2"));
    // The printer is checked before any query runs, so a missing printer costs no database work.
    if (!IsPrinterInstalled(printer)) {
        note(printerMessage(label, QStringLiteral("沒有安裝印表機:") + printer), label);
        return finish(false);
    }
    page_.setPageDevice(printer);

    Expected<DbResult> headerRow =
        queryRows(db_, QStringLiteral(" SELECT *") + QStringLiteral(" From ORDERH") +
                           QStringLiteral(" Where OPDate Is Null") + QStringLiteral("   AND OrderPID = ") +
                           QuotStr(pvOrderPID));
    if (!headerRow) return failed(headerRow.error());
    DbResult& header = *headerRow;
    // When there is no row, a read error is reported as a failure. A cleanly empty result means
    // the order is not open, and that is reported with the operator's message.
    if (!header.next()) {
        if (!header.ok()) return failed(header.error());
        note(printerMessage(label, QStringLiteral("無法讀取點單資料")), label);
        return finish(false);
    }
    const double areaNo = numberField(header, QStringLiteral("AreaNo"));
    const double custTotal = numberField(header, QStringLiteral("CustTotal"));
    const QString tblName = header.text(QStringLiteral("TblName"));
    const QString remark = header.text(QStringLiteral("Remark"));
    // The header is closed before the next statement runs on the same connection.
    header.close();

    QString tablesText;
    // Joined tables are looked up only for a remark that starts with "桌數:". For example, remark
    // "桌數:3" with joined tables T02 and T03 gives "桌數:3/T02/T03".
    if (remark.startsWith(QStringLiteral("桌數:"))) {
        // Unlike the kitchen ticket, joined tables already billed are listed too.
        Expected<DbResult> joined = queryRows(
            db_, QStringLiteral("SELECT TblName, OrderPID, OrderAmt ") + QStringLiteral(" From OrderH ") +
                     QStringLiteral(" WHERE OPDate is NULL ") + QStringLiteral("   AND Remark = ") +
                     QuotStr(QStringLiteral("同:") + tblName) + QStringLiteral(" order by areano , tblno "));
        if (!joined) return failed(joined.error());
        tablesText = remark;
        while (joined->next())
            tablesText += QLatin1Char('/') + joined->text(QStringLiteral("TblName"));
        if (!joined->ok()) return failed(joined->error());
        joined->close();
    }
    QString areaRemark;
    {
        Expected<DbResult> area =
            queryRows(db_, QStringLiteral("Select * From TBLAREA") + QStringLiteral(" WHERE AreaNo = ") +
                               plainNumberText(areaNo));
        if (!area) return failed(area.error());
        // When the area has no row, areaRemark stays empty. It is later compared with "RED"
        // exactly, with no trimming.
        if (area->next()) areaRemark = area->text(QStringLiteral("Remark"));
        if (!area->ok()) return failed(area->error());
        area->close();
    }

    QString itemSql = QStringLiteral(" SELECT *") + QStringLiteral(" From ORDERI") +
                      QStringLiteral(" Where OPDate Is Null") + QStringLiteral("   AND OrderPID = ") +
                      QuotStr(pvOrderPID);
    // An empty order time lists every open item of the order in FileDate, ListNo order, with no
    // kitchen-type, port or request filter. Otherwise only kitchen items are listed: RefKPType
    // starting with "K" or equal to "AK", not on port "補單", of that submission and within the
    // requested rows.
    if (pvOrderTime.isEmpty())
        itemSql += QStringLiteral("   ORDER BY FileDate, ListNo ");
    else
        itemSql += QStringLiteral("   AND ( Left(RefKPType, 1) = 'K' ") +
                   QStringLiteral("     OR RefKPType = 'AK' ) ") + QStringLiteral("   AND KPort <> '補單' ") +
                   QStringLiteral("   AND OrderTime = ") + QuotStr(pvOrderTime) +
                   requestRowsCondition(requestItems) + QStringLiteral("   ORDER BY ListNO");
    Expected<DbResult> itemRows = queryRows(db_, itemSql);
    if (!itemRows) return failed(itemRows.error());
    const Expected<QList<KitchenItemRow>> read = readKitchenItemRows(*itemRows);
    if (!read) return failed(read.error());
    const QList<KitchenItemRow>& items = *read;
    // No matching item ends the call as not done, with no error noted.
    if (items.isEmpty()) return finish(false);

    PageSteps page(page_);
    const QString orderUserID = items.first().orderUserID;
    page_.PageStart();
    page.fontName(kArial);
    page.align(PageSteps::kRunning);
    // Orders in a RED area first print a "<RED>" paragraph in the red font.
    if (areaRemark == QLatin1String("RED")) {
        page.bold(false);
        page.font(kRed, 8);
        page.paragraph(QStringLiteral("<RED>"));
    }
    page.y(BoxTop + 100);
    page.x(LeftMargin);

    const QString bigLine = QStringLiteral("(菜口單) ") + pvOrderPID;
    // For take-away, take-out and delivery orders, the title is printed in the red font. A blank
    // red line and a move up of 250 come before it, and an 8 cpi blank line and a move up of 300
    // come after it.
    if (pvOrderPID.startsWith(QStringLiteral("外賣")) || pvOrderPID.startsWith(QStringLiteral("外帶")) ||
        pvOrderPID.startsWith(QStringLiteral("外送"))) {
        page.bold(false);
        page.font(kRed, 8);
        page.line(QStringLiteral(" "));
        page.up(250);
        page.size(17);
        page.bold(false);
        page.paragraph(bigLine);
        page.font(QStringLiteral("8 cpi"), 8);
        page.line(QStringLiteral(" "));
        page.up(300);
    } else {
        page.size(17);
        page.bold(false);
        page.paragraph(bigLine);
    }
    // The joined-tables line appears only when the header remark started with "桌數:".
    if (!tablesText.isEmpty()) {
        page.size(11);
        page.down(30);
        page.paragraph(QStringLiteral("    ") + tablesText);
    }
    page.size(12);
    page.down(50);
    page.lineSpacing(110);
    page.pen(50);
    page.line(QStringLiteral("客 數: ") + plainNumberText(custTotal));
    // The staff ID comes from the first item row and is padded to 6 bytes, and only hours and
    // minutes of the order time are printed.
    page.line(QStringLiteral("點單時間:") + pvOrderTime.left(5) + QStringLiteral("   ") +
              QStringLiteral("人員:") + AlignLeftBytes(orderUserID, 6));

    const int ruleFrom = LeftMargin;
    const int ruleTo = LeftMargin + ContentWidth;
    page.down(50);
    page.rule(ruleFrom, ruleTo);
    page.bold(false);
    page.tableBorder(PageSteps::kNoBorder);
    // The heading and the item rows share the column layout: three columns when amounts print, two
    // when they do not.
    if (amounts)
        page.table(QStringLiteral("<2050|^650|>880"), QStringLiteral("      品名|數量|金額;"));
    else
        page.table(QStringLiteral("<2650|>900"), QStringLiteral("      品名|數量;"));
    page.bold(false);
    page.rule(ruleFrom, ruleTo);
    page.down(100);

    page.align(PageSteps::kRunning);
    page.size(13);
    page.bold(false);
    const QString rowFormat = amounts ? QStringLiteral("2120|^580|>880") : QStringLiteral("2650|>900");
    for (const KitchenItemRow& row : items) {
        // S3 rows are left off the list. Set parts (S2, SX) are indented with " -", and add-ons
        // are wrapped in parentheses.
        if (row.itemType == QLatin1String("S3")) continue;
        QString name = row.itemName;
        if (row.itemType == u"S2" || row.itemType == u"SX")
            name = QStringLiteral(" -") + name;
        else if (row.isAddOn())
            name = QStringLiteral(" (") + name + QLatin1Char(')');
        // A returned item (negative quantity) is preceded by a red "退單" banner. The font is then
        // set back to Arial 13 for the row itself.
        if (row.qty < 0) {
            page.down(50);
            page.bold(false);
            page.font(kRed, 12);
            page.line(QStringLiteral("  ..<<退單>>.. "));
            page.font(kArial, 13);
        }
        // For example, name "Beef", price caption "L" and remark "no onion" give "Beef-L/no
        // onion".
        QString text = name;
        if (!row.priceCap.isEmpty()) text += QLatin1Char('-') + row.priceCap;
        if (!row.remark.isEmpty()) text += QLatin1Char('/') + row.remark;
        QString body;
        if (!amounts) {
            body = text + (row.isComplimentary() ? QStringLiteral("[招待]") : QString()) + QLatin1Char('|') +
                   plainNumberText(row.qty) + QLatin1Char(';');
        } else {
            // The amount column shows "招待" for a complimentary row, otherwise "退單" for a negative
            // quantity, otherwise the amount. Without amounts, a complimentary row gets "[招待]"
            // after its text.
            const QString amount = row.isComplimentary() ? QStringLiteral("招待")
                                   : row.qty < 0         ? QStringLiteral("退單")
                                                         : plainNumberText(row.amt);
            body = text + QLatin1Char('|') + plainNumberText(row.qty) + QLatin1Char('|') + amount +
                   QLatin1Char(';');
        }
        page.table(rowFormat, body);
        // A set-meal head is followed by extra space before its parts.
        if (row.isSetHead()) page.down(50);
        // After any row with zero or negative quantity, an 8 cpi blank line and a move up of 300
        // are written, and the font goes back to Arial 13, not bold.
        if (row.qty <= 0) {
            page.font(QStringLiteral("8 cpi"), 8);
            page.line(QStringLiteral(" "));
            page.up(300);
            page.font(kArial, 13);
            page.bold(false);
        }
    }

    page.rule(ruleFrom, ruleTo);
    page.size(12);
    page.bold(false);
    page.x(LeftMargin + 50);
    page.down(100);
    page.font(kArial, 12);
    page.align(PageSteps::kRunning);
    // The business date is printed at the foot of the list.
    page.line(day_.OpDate);
    page.bold(false);
    page_.PageEnd();
    page_.setPageTableBorder(4);
    // The finished page is queued with the order and submission it belongs to. The call counts as
    // done only if queuing succeeds.
    const bool queued = submitDocument(label, PrintJobKind::KitchenList, [&](PrintJob& job) {
        job.orderPID = pvOrderPID;
        job.orderTime = pvOrderTime;
    });
    return finish(queued);
}

} // namespace tcpsrv
