// The item slips of PrintKPort: long, red and short, one document each, and
// the add-ons the red and short slips take in with their dish.
#include "printing/forms/SlipPrinter.h"

#include "base/Clock.h"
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

// Font names are plain strings given to the page steps; kRed is chosen for the red slip's heading
// and, on short and long slips, for the lines after a dish whose quantity is zero or below.
const QString kArial = QStringLiteral("Arial");
const QString kRed = QStringLiteral("8 cpi (RED)");
// The column format of the one item row on every slip kind; the bodies built below split their
// cells with '|' and end the row with ';'.
const QString kSlipTable = QStringLiteral("<2800|^850;");

// The time the slip is composed on the service thread; the spooler delivers the job later, so the
// time on the paper can be earlier than its printing.
QString printedAt() {
    return currentDateTime().toString(QStringLiteral("HH:mm:ss"));
}

// The dish's name with its price caption, and its price when that is the market price.
QString slipItemName(const KitchenItemRow& row) {
    // For example itemName "Fish" with priceCap "L" gives "Fish-L"; with priceCap 時價 the price
    // text is added in brackets after "Fish-時價".
    QString name = row.itemName;
    if (!row.priceCap.isEmpty()) name += QLatin1Char('-') + row.priceCap;
    if (row.priceCap == QStringLiteral("時價"))
        name += QLatin1Char('(') + plainNumberText(row.price) + QLatin1Char(')');
    return name;
}

QString remarkOf(const KitchenItemRow& row) {
    // An empty remark adds nothing; a remark "no onion" becomes " <no onion>", ready to follow the
    // name.
    return row.remark.isEmpty() ? QString() : QStringLiteral(" <") + row.remark + QLatin1Char('>');
}

} // namespace

void SlipPrinter::PrintKPortItem(KitchenRowSet& rows, const QString& SlipNo, int Seq, int Total,
                                 const QString& ServID) {
    const QString label = QStringLiteral("PrintKPortItem");
    // Copied, because a set head's loop below moves the rows and the current row would then be
    // another one.
    const KitchenItemRow row = rows.current();
    PageSteps page(page_);
    // Item slips are never previewed, whatever the preview flag of the ticket was.
    page_.setPagePreview(false);
    page_.setPageDocName(QStringLiteral(".出菜條號: ") + SlipNo);
    page_.PageStart();
    page.pen(50);
    page.lineSpacing(110);

    // The heading takes the slip's own font rather than the last document's.
    page.fontName(kArial);
    page.bold(true);
    page.size(16);
    page.align(PageSteps::kTop);
    page.x(300);
    page.line(SlipNo + QStringLiteral("  桌號: ") + row.orderPID);

    page.bold(false);
    page.size(10);
    page.align(PageSteps::kRunning);
    page.line(QStringLiteral(" 點單時間:") + row.orderTime.left(5) + QStringLiteral("    ") +
              QStringLiteral("印單時間:") + printedAt());
    page.down(50);
    // From the server line on, a dish with a quantity of zero or less is drawn in the red font.
    if (row.qty <= 0) page.fontName(kRed);
    page.line(QStringLiteral(" 服務員: ") + ServID);
    page.down(50);
    page.bold(true);
    page.size(14);
    page.line(QStringLiteral("  第") + QString::number(Seq) + QStringLiteral("項"));

    page.fontName(kArial);
    page.bold(true);
    page.tableBorder(PageSteps::kRuleAboveBelow);
    page.pen(50);
    page.lineSpacing(110);
    page.size(14);
    const QString name = slipItemName(row);
    const QString rem = remarkOf(row);
    QString body;
    // Worked cases: qty -2 gives "[退]name 2份|[退];", qty 3 with KPAlertQty "Y" gives "name
    // <rem>(*)|3;", qty 1 gives "name <rem>|1;".
    if (row.qty < 0)
        body = QStringLiteral("[退]") + name + QLatin1Char(' ') + plainNumberText(-row.qty) +
               QStringLiteral("份|[退];");
    else if (row.qty > 1 && KPAlertQty == QLatin1String("Y"))
        body = name + rem + QStringLiteral("(*)|") + plainNumberText(row.qty) + QLatin1Char(';');
    else
        body = name + rem + QLatin1Char('|') + plainNumberText(row.qty) + QLatin1Char(';');
    // Overrides the plain body only when both qty and amt are zero; a zero quantity with a nonzero
    // amount keeps "name|0;".
    if (row.qty == 0 && row.amt == 0) body = QStringLiteral("[快]") + name + rem + QStringLiteral("|快上;");
    page.table(kSlipTable, body);

    if (row.isSetHead()) {
        // A set meal lists its add-ons; they keep no slip number of their own.
        for (rows.moveNext(); !rows.atEnd() && rows.current().isAddOn(); rows.moveNext())
            page.line(QStringLiteral("    -(") + rows.current().itemName + QLatin1Char(')'));
        // Running off the end leaves the rows on the last row, and stopping on a dish steps back
        // onto the last add-on, so the rows rest on the last row this slip used.
        if (rows.atEnd())
            rows.moveLast();
        else
            rows.movePrevious();
    }

    page.down(50);
    page.size(12);
    // Y grows downward, so a foot that would start above VerticalLimit is pushed down to it, and a
    // lower one stays where it is.
    if (page_.PageY() <= VerticalLimit) page.y(VerticalLimit);
    page.text(QStringLiteral("  <") + day_.OpDate + QStringLiteral("> 共") + QString::number(Total) +
              QStringLiteral("項"));
    page_.PageEnd();
    // slip_ must already hold this dish's marks, because this method sets none of them before the
    // job is filled from it.
    resetDocName();
    // Add-ons listed here keep an empty mark: only the dish is the slip's.
    submitItemSlip(label, PrintJobKind::ItemSlipLong);
}

PrintOutcome SlipPrinter::PrintKPortRed(KitchenRowSet& rows, const QString& SlipNo, double CustTotal,
                                        const QString& KPName) {
    // Cleared so the outcome carries only this call's failures; finish is given true in every
    // case, and failures reach the caller only through the noted errors.
    made_ = PrintOutcome();
    printSmallSlip(rows, SlipNo, CustTotal, KPName, true);
    return finish(true);
}

PrintOutcome SlipPrinter::PrintKPortShortSize(KitchenRowSet& rows, const QString& SlipNo, double CustTotal,
                                              const QString& KPName) {
    made_ = PrintOutcome();
    printSmallSlip(rows, SlipNo, CustTotal, KPName, false);
    return finish(true);
}

void SlipPrinter::gatherAddOns(PageSteps& page, KitchenRowSet& rows, const QString& SlipNo,
                               const QString& label) {
    QString addOns;
    for (;;) {
        // Example: the rows dish, add-on A (qty 2, remark "hot"), add-on B, dish 2 build
        // "/A*2-hot/B" and leave the rows on B.
        rows.moveNext();
        if (rows.atEnd()) {
            rows.moveLast();
            break;
        }
        const KitchenItemRow& row = rows.current();
        if (!row.isAddOn()) {
            rows.movePrevious();
            break;
        }
        addOns += QLatin1Char('/') + row.itemName;
        if (row.qty > 1) addOns += QLatin1Char('*') + plainNumberText(row.qty);
        if (!row.remark.isEmpty()) addOns += QLatin1Char('-') + row.remark;
        // Each add-on taken in stretches the job's ListNo range to it, so the range ends at the
        // last add-on.
        slip_.lastListNo = row.listNo;
        // A slip number beginning with 補 writes no mark, and the add-ons keep the KSMark they
        // already had.
        if (!SlipNo.startsWith(QStringLiteral("補"))) {
            // The add-on is printed with the dish, so it carries the dish's number.
            DbResult r = db_.executeBound(QStringLiteral("UPDATE ORDERI SET KSMark = ? WHERE RNo = ?"),
                                          {sqlText(SlipNo), sqlNumber(row.rNo)});
            // A failed update is noted and the loop goes on, so the add-on is still printed
            // without its mark.
            if (!r.ok()) note(r.error(), label);
        }
    }
    // Nothing is drawn when the dish had no add-ons.
    if (!addOns.isEmpty())
        page.table(QStringLiteral("150|3500;"), QLatin1Char('|') + addOns + QLatin1Char(';'));
}

void SlipPrinter::printSmallSlip(KitchenRowSet& rows, const QString& SlipNo, double CustTotal,
                                 const QString& KPName, bool red) {
    const QString label = red ? QStringLiteral("PrintKPortRed") : QStringLiteral("PrintKPortShortSize");
    // Copied before gatherAddOns moves the rows.
    const KitchenItemRow row = rows.current();
    PageSteps page(page_);
    page_.setPagePreview(false);
    page_.setPageDocName(QLatin1Char('.') + KPName + QStringLiteral("菜條: ") + SlipNo);
    page_.PageStart();

    page.align(PageSteps::kTop);
    page.bold(false);
    QString heading;
    if (red) {
        // The red slip starts in the red font with a "<RED>" paragraph and keeps that font for the
        // rest of the slip.
        page.font(kRed, 9);
        page.paragraph(QStringLiteral("<RED>"));
        page.size(17);
        page.x(0);
        heading = KPName + QLatin1Char('-') + SlipNo + QStringLiteral("  ") + row.orderPID;
    } else {
        // The heading takes the slip's own font rather than the last document's.
        page.fontName(kArial);
        page.size(16);
        page.x(0);
        // Only the short slip starts lower, at TopOffset, and puts TableCaption between the slip
        // number and the order.
        page.y(TopOffset);
        heading = KPName + QLatin1Char('-') + SlipNo + QLatin1Char(' ') + TableCaption + QLatin1Char(' ') +
                  row.orderPID;
    }
    page.text(heading);

    page.bold(false);
    page.align(PageSteps::kRunning);
    page.x(0);
    page.down(420);
    // The red slip is already in the red font, so only the short slip switches here for a quantity
    // of zero or less.
    if (!red && row.qty <= 0) page.fontName(kRed);
    page.size(9);
    page.line(QStringLiteral(" 點單人員:") + AlignLeftBytes(row.orderUserID, 6) + QStringLiteral("    ") +
              QStringLiteral("印單時間:") + printedAt());
    page.down(20);

    const QString rem = remarkOf(row);
    page.bold(true);
    page.size(18);
    page.tableBorder(PageSteps::kRuleAboveBelow);
    page.pen(30);
    page.lineSpacing(110);
    QString name = slipItemName(row);
    if (row.isComplimentary()) name += QStringLiteral("[招待]");

    // A returned dish takes its add-ons only on a short slip; on a red slip the add-ons after it
    // stay for the rows that follow.
    if (row.qty < 0) {
        page.table(kSlipTable, QStringLiteral("[退]") + name + QLatin1Char(' ') + plainNumberText(-row.qty) +
                                   QStringLiteral("份") + rem + QStringLiteral("|[退];"));
        // A returned dish on a short slip still takes its add-ons with it.
        if (!red && !row.isAddOn()) gatherAddOns(page, rows, SlipNo, label);
    } else if (row.qty == 0) {
        page.table(kSlipTable, QStringLiteral("[快]") + name + rem + QStringLiteral("|快上;"));
    } else {
        page.table(kSlipTable, name + rem + QLatin1Char('|') + plainNumberText(row.qty) + QLatin1Char(';'));
        // A row that is itself an add-on takes in nothing.
        if (!row.isAddOn()) gatherAddOns(page, rows, SlipNo, label);
    }

    const QString foot = QStringLiteral("  <") + day_.OpDate + QStringLiteral(">  [客數: ") +
                         plainNumberText(CustTotal) + QLatin1Char(']');
    if (red) {
        page.bold(false);
        page.size(10);
        page.down(50);
        page.paragraph(foot);
    } else {
        page.fontName(kArial);
        page.bold(false);
        page.size(8);
        page.text(foot);
    }
    // With KPAddTblName "Y", the heading is repeated in a large bold font after an empty paragraph
    // and a gap.
    if (KPAddTblName == QLatin1String("Y")) {
        page.size(16);
        page.bold(true);
        page.paragraph(QString());
        page.down(300);
        page.paragraph(heading);
    }
    // Only the first document of a PrintKPort call writes the bell character; printKitchenTicket
    // sets bellDone_ even when the bell is switched off.
    if (!bellDone_) {
        page.fontName(QStringLiteral("control"));
        page.text(QStringLiteral("C"));
        bellDone_ = true;
    }
    page_.PageEnd();
    resetDocName();
    submitItemSlip(label, red ? PrintJobKind::ItemSlipRed : PrintJobKind::ItemSlipShort);
}

// An item slip's job: it owns the slip number written on its dish (and the
// add-ons printed with it), over the dish's ListNo range (among the rows of
// its order request, when it is one's).
void SlipPrinter::submitItemSlip(const QString& label, const QString& kind) {
    // fill runs inside submitDocument and reads slip_ as it is at that moment, by reference.
    submitDocument(label, kind, [&](PrintJob& job) {
        job.orderPID = slip_.orderPID;
        job.orderTime = slip_.orderTime;
        job.kport = slip_.kport;
        job.ticketMark = slip_.mark;
        job.options = itemSlipRange(slip_.firstListNo, slip_.lastListNo, slip_.requestItems);
    });
}

} // namespace tcpsrv
