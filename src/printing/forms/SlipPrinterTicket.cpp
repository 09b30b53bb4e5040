// The page-printed kitchen ticket of PrintKPort: heading, big line, the
// column header of the layout, one table row per item, the bell and the count.
#include "printing/forms/SlipPrinter.h"

#include "db/BusinessDay.h"
#include "db/DbConnection.h"
#include "db/PrintJobTable.h"
#include "db/SlipNumber.h"
#include "db/SqlLiterals.h"
#include "printing/escpos/ByteColumns.h"
#include "printing/forms/PrintQuery.h"
#include "printing/page/PageSteps.h"
#include "printing/spool/TicketMarks.h"
#include "text/NumberFormat.h"

#include <QTime>

namespace tcpsrv {

namespace {

const QString kArial = QStringLiteral("Arial");
const QString kBlack = QStringLiteral("8 cpi");
const QString kRed = QStringLiteral("8 cpi (RED)");
// Every full-width rule of the ticket runs from 0 to this position; only the rule under the plain
// heading stops at 2800.
constexpr int kRuleEnd = 3680;

// A take-out order prints its order PID in a large font between spacer lines, in place of the
// table or order line.
bool isTakeOutOrder(const QString& orderPID) {
    return orderPID.startsWith(QStringLiteral("外賣")) || orderPID.startsWith(QStringLiteral("外帶")) ||
           orderPID.startsWith(QStringLiteral("外送"));
}

QString hoursMinutes(const QString& orderTime) {
    // "12:34:56 " trims to a valid time and gives "12:34"; a string that does not parse, such as
    // "1234", falls back to its first five characters.
    const QTime time = QTime::fromString(orderTime.trimmed(), QStringLiteral("HH:mm:ss"));
    return time.isValid() ? time.toString(QStringLiteral("HH:mm")) : orderTime.left(5);
}

} // namespace

QString SlipPrinter::ticketRowText(PageSteps& page, const KitchenItemRow& row, int& itemCount,
                                   bool& redNotice) {
    const QString type = row.itemType;
    QString name = row.itemName;
    // Rows of type S2, S3 or SX get a " -" prefix and count as items; add-ons are bracketed and
    // never count.
    if (type == u"S2" || type == u"S3" || type == u"SX") {
        name = QStringLiteral(" -") + name;
        ++itemCount;
    } else if (row.isAddOn()) {
        name = QStringLiteral(" -(") + name + QLatin1Char(')');
    } else {
        ++itemCount;
    }
    const bool alertLayout = KPortFORM == QLatin1String("KPAlertQty");
    // The KPAlertQty layout puts the caption first ("L*Fish"); the others put it after ("Fish-L").
    if (!row.priceCap.isEmpty())
        name = alertLayout ? row.priceCap + QLatin1Char('*') + name : name + QLatin1Char('-') + row.priceCap;
    if (row.priceCap == QStringLiteral("時價")) {
        name += QLatin1Char('(') + plainNumberText(row.price) + QLatin1Char(')');
    } else if (row.priceCap == QStringLiteral("[換]") && KPChangeItemRed == QLatin1String("Y")) {
        page.font(kRed, 12);
        page.line(QStringLiteral("  ..<<換菜>>.. "));
        page.font(kArial, ItemFontSize);
        redNotice = true;
    }

    QString text;
    // A zero quantity also takes the branch below: it draws the notice and subtracts one, so a
    // zero dish nets no item in the count.
    if (row.qty > 0) {
        text = row.remark.isEmpty() ? name : name + QStringLiteral(" -[") + row.remark + QLatin1Char(']');
        text += QLatin1Char('|') + plainNumberText(row.qty);
    } else {
        // A returned dish: a red notice above it, and it takes one off the count.
        --itemCount;
        page.font(kRed, 12);
        page.line(QStringLiteral("  ..<<通知>>.. "));
        redNotice = true;
        text = (row.remark.isEmpty() ? name : name + QLatin1Char('<') + row.remark + QLatin1Char('>')) +
               QStringLiteral(" 退") + plainNumberText(-row.qty) + QStringLiteral("份") +
               QStringLiteral("|退");
        page.font(kArial, ItemFontSize);
    }
    // Replaces the text built above, for example "Fish 0份|快", but the notice drawn for the zero
    // quantity stays on the page.
    const bool hurryUp = row.qty == 0 && row.amt == 0;
    if (hurryUp)
        text =
            name + QLatin1Char(' ') + plainNumberText(row.qty) + QStringLiteral("份") + QStringLiteral("|快");

    // The ORDER layout adds the amount as a third cell after the quantity.
    if (KPortFORM == QLatin1String("ORDER"))
        return text + QLatin1Char('|') + plainNumberText(row.amt) + QLatin1Char(';');
    // Every layout except ORDER and KPAlertQty keeps the name-first text built above.
    if (!alertLayout) return text + QLatin1Char(';');
    // Quantity first.
    if (hurryUp)
        return QStringLiteral("快!|") + name + QLatin1Char(' ') + plainNumberText(row.qty) +
               QStringLiteral("份;");
    if (row.qty > 0) {
        const QString mark = row.priceCap == QLatin1String("SET") ? QStringLiteral(" *") : QString();
        return plainNumberText(row.qty) + mark + QLatin1Char('|') + name +
               (row.remark.isEmpty() ? QString() : QStringLiteral(" <") + row.remark + QLatin1Char('>')) +
               QLatin1Char(';');
    }
    return QStringLiteral("退!|") + name +
           (row.remark.isEmpty() ? QString() : QLatin1Char('<') + row.remark + QLatin1Char('>')) +
           QStringLiteral(" 退") + plainNumberText(-row.qty) + QStringLiteral("份;");
}

void SlipPrinter::printKitchenTicket(KPortCall& call, KitchenRowSet& rows, bool preview) {
    const QString label = QStringLiteral("PrintKPort");
    PageSteps page(page_);
    // The name uses KPortSlipNo, so numberTicket must have run before.
    page_.setPageDocName(QStringLiteral(".出菜單號: ") + fourDigits(KPortSlipNo) + QStringLiteral(" ->") +
                         call.orderPID);
    page_.PageStart();
    page.lineSpacing(110);
    page.pen(50);
    page.align(PageSteps::kRunning);

    const QString headingLine = call.printer + QStringLiteral("     ") + call.title;
    // With chkPrintKPortRED "Y", the heading sits between a red and a black spacer line, each
    // pulled back with up(); otherwise an area remark "RED" opens the ticket with a red "<RED>"
    // paragraph.
    if (kpSetting(QStringLiteral("chkPrintKPortRED")) == QLatin1String("Y")) {
        page.font(kRed, 8);
        page.line(QStringLiteral(" "));
        page.up(250);
        page.font(kArial, 13);
        page.bold(false);
        page.line(headingLine);
        page.font(kBlack, 8);
        page.line(QStringLiteral(" "));
        page.up(300);
    } else {
        if (call.areaRemark == QLatin1String("RED")) {
            page.bold(false);
            page.font(kRed, 8);
            page.paragraph(QStringLiteral("<RED>"));
        }
        page.font(kArial, 13);
        page.bold(false);
        page.line(headingLine);
        page.rule(0, 2800);
        page.down(90);
    }

    if (isTakeOutOrder(call.orderPID)) {
        page.font(kRed, 8);
        page.line(QStringLiteral(" "));
        page.up(250);
        page.font(kArial, 17);
        page.line(QStringLiteral("  ") + call.orderPID);
        page.font(kBlack, 8);
        page.line(QStringLiteral(" "));
        page.up(300);
    } else {
        page.font(QStringLiteral("新細明體"), 21);
        page.bold(true);
        // chkNoSeqNo "Y" prints the table name in place of the order PID.
        if (kpSetting(QStringLiteral("chkNoSeqNo")) == QLatin1String("Y"))
            page.line(QStringLiteral("  桌: ") + call.tblName);
        else
            page.line(QStringLiteral("  ") + call.orderPID);
    }
    // From here on the rows use the spacing read from "KPortLP"; the heading used 110.
    page.lineSpacing(LineSpacingPercent);
    if (!call.tablesText.isEmpty()) {
        page.size(11);
        page.down(30);
        page.paragraph(QStringLiteral("    ") + call.tablesText);
    }
    page.size(10);
    page.bold(false);
    page.down(30);
    // The taker is read from the first row, so the rows must not be empty when the ticket is
    // drawn; the head count shows only when it is above zero.
    QString taken = QStringLiteral("點單: ") + AlignLeftBytes(rows.first().orderUserID, 6) +
                    QStringLiteral("    時間: ") + day_.OpDate.right(5) + QStringLiteral("  ") +
                    hoursMinutes(call.orderTime);
    if (call.custTotal > 0) taken += QStringLiteral(" 人數: ") + plainNumberText(call.custTotal);
    page.paragraph(taken);

    page.rule(0, kRuleEnd);
    page.fontName(kArial);
    page.tableBorder(PageSteps::kNoBorder);
    page.size(11);
    // For ORDER the header uses its own format, and rowFormat stays empty until the item format is
    // set below; the other layouts share one format for header and rows.
    QString rowFormat;
    if (KPortFORM == QLatin1String("ORDER")) {
        page.table(QStringLiteral("<2150|^650|>850"), QStringLiteral("      品名|數量|金額;"));
    } else if (KPortFORM == QLatin1String("KPAlertQty")) {
        rowFormat = QStringLiteral("<650|<3000");
        page.table(rowFormat, QStringLiteral("數量|        品名;"));
    } else {
        rowFormat = QStringLiteral("<3000|<650");
        page.table(rowFormat, QStringLiteral("        品名|數量;"));
    }
    page.rule(0, kRuleEnd);
    page.down(50);
    page.tableBorder(PageSteps::kNoBorder);
    page.bold(false);
    if (KPortFORM == QLatin1String("ORDER")) {
        page.size(13);
        rowFormat = QStringLiteral("2170|^570|^910");
    } else {
        page.size(ItemFontSize);
    }

    // Sorted by menu type and position, equal dishes merged into one row.
    QList<KitchenItemRow> ticketRows = rows.rows();
    if (call.sortSwitch == QLatin1String("Y")) {
        const QString fields = QStringLiteral("i.TypeNO, mi.ItemNo, i.ItemName , i.ItemType , i.Price , "
                                              "i.PriceCap, i.ServType, i.RefKPType , "
                                              "i.Remark");
        // Rows equal in every grouped field are merged with Qty and Amt summed; names starting
        // with '^' are left out, and an order request's rows limit the query.
        Expected<DbResult> grouped = queryRows(
            db_,
            QStringLiteral("Select i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, "
                           "i.ServType, i.RefKPType , i.Remark , Sum(Qty) as Qty , sum(Amt) as Amt ") +
                QStringLiteral(" From ORDERI i Left Join MenuItem mi ") +
                QStringLiteral("   On i.TypeNo = mi.TypeNo and i.Itemname = mi.ItemName ") +
                QStringLiteral(" WHERE i.OrderPID = ") + QuotStr(call.orderPID) +
                QStringLiteral("   AND i.OPDate Is Null") + QStringLiteral("   AND i.OrderTime = ") +
                QuotStr(call.orderTime) + QStringLiteral("   AND i.KPort = ") + QuotStr(call.kport) +
                requestRowsCondition(call.requestItems, QStringLiteral("i.")) +
                QStringLiteral("   AND Left(i.ItemName, 1) <> '^' ") + QStringLiteral(" Group by ") + fields +
                QStringLiteral(" Order By ") + fields);
        Expected<QList<KitchenItemRow>> sorted =
            grouped ? readKitchenItemRows(*grouped) : Expected<QList<KitchenItemRow>>(grouped.error());
        // A failure leaves the rows of the submission as they were read.
        if (sorted)
            ticketRows = std::move(*sorted);
        else
            note(sorted.error(), label);
    }

    int itemCount = 0;
    for (const KitchenItemRow& row : ticketRows) {
        // A "---" row ends the page with a continuation line and starts a new page that repeats
        // the title and order; a "------" row only draws a spaced rule.
        if (row.itemName == QLatin1String("---")) {
            page.rule(0, kRuleEnd);
            page.paragraph(QStringLiteral("      (續次頁)"));
            page_.PageNew();
            page.paragraph(call.title + QStringLiteral("  ") + call.orderPID + QStringLiteral(" (續)"));
            page.rule(0, kRuleEnd);
            page.down(50);
        } else if (row.itemName == QLatin1String("------")) {
            page.down(100);
            page.rule(0, kRuleEnd);
            page.down(200);
        } else {
            bool redNotice = false;
            page.table(rowFormat, ticketRowText(page, row, itemCount, redNotice));
            // After a notice or a non-positive quantity, a black spacer line pulled back with up()
            // follows, and the item font is set again.
            if (redNotice || row.qty <= 0) {
                page.font(kBlack, 12);
                page.line(QString(10, QLatin1Char(' ')));
                page.up(250);
                page.font(kArial, ItemFontSize);
            }
        }
    }
    // Kept in the call for the steps that run after the ticket.
    call.ticketItemCount = itemCount;
    page.rule(0, kRuleEnd);
    page.down(100);
    if (kpSetting(QStringLiteral("chkNoBell")) != QLatin1String("Y")) {
        page.fontName(QStringLiteral("control"));
        page.text(QStringLiteral("C"));
    }
    // Set even when chkNoBell switches the bell off, so no item slip of this call writes it
    // either.
    bellDone_ = true;
    page.font(kArial, 11);
    page.paragraph(QStringLiteral("< 共") + QString::number(itemCount) + QStringLiteral("項>"));
    page.paragraph(QString());
    page.font(kBlack, 8);
    page.line(QStringLiteral(" "));
    page.up(300);
    page_.PageEnd();
    resetDocName();
    // Here preview changes only the status text; the document is submitted either way.
    if (preview) StatusText = QStringLiteral("出菜單瀏覽..");

    // The mark is written only on the first print with a number above zero; a reprint, or
    // numbering that left 0, stores an empty mark.
    const QString mark = call.firstPrint && KPortSlipNo > 0 ? fourDigits(KPortSlipNo) : QString();
    submitDocument(label, PrintJobKind::PageKitchenTicket, [&](PrintJob& job) {
        job.orderPID = call.orderPID;
        job.orderTime = call.orderTime;
        job.kport = call.kport;
        job.ticketMark = mark;
        job.options = kitchenTicketOptions(QStringLiteral("Y|"), call.requestItems);
    });
}

} // namespace tcpsrv
