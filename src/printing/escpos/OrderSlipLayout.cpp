/*
 * Lays out the order slip: a big title, a staff and guest line, item lines with their amounts, and
 * optional totals with a 10% service charge. writeItemLines prints the rows and returns the
 * subtotal and the exempt part. When printTotal is set, writeTotals turns these into a full
 * breakdown if every submission is listed, or into a floored subtotal otherwise. The options
 * decide whether amounts, the sequence number and totals appear, and which rows form the current
 * submission.
 */
#include "printing/escpos/OrderSlipLayout.h"

#include "base/ShopFormats.h"
#include "db/SqlLiterals.h"
#include "printing/escpos/ByteColumns.h"
#include "printing/escpos/EscPos.h"
#include "printing/escpos/EscPosWriter.h"
#include "printing/escpos/OrderItem.h"
#include "text/Big5.h"
#include "text/NumberFormat.h"

#include <cmath>

namespace tcpsrv {

namespace {

constexpr int kRuleWidth = 39;
constexpr int kTextWidth = 30;

// A row is take-away either by its service type or by a remark that starts with 外帶.
bool isTakeAwayItem(const OrderItem& item) {
    return item.servType.trimmed() == QStringLiteral("外帶") ||
           item.remark.startsWith(QStringLiteral("外帶"));
}

bool exemptFromService(const OrderItem& item, const OrderSlipHeader& header,
                       const OrderSlipOptions& options) {
    if (itemTypeExemptFromService(item.itemType)) return true;
    // With the take-out setting, every row of a take-away table is exempt, and so are take-away
    // rows at any table.
    return options.takeOutNS && (isTakeAwayOrder(header.tblNo, header.areaNo) || isTakeAwayItem(item));
}

// The first row of the current submission: of the request printed, or of
// its order time.
bool isCurrentRow(const OrderItem& item, const OrderSlipOptions& options) {
    // When a request's row numbers are given, they take precedence over matching by order time.
    if (options.requestItems) return options.requestItems->contains(item.rno);
    return item.orderTime == options.orderTime;
}

struct Totals {
    double subtotal = 0;
    double exempt = 0;
};

Totals writeItemLines(EscPosWriter& out, const OrderSlipHeader& header, const QList<OrderItem>& items,
                      const OrderSlipOptions& options) {
    Totals totals;
    // The flag is set at the first current row, so the tilde line appears at most once.
    bool separatorDealtWith = false;
    int linesPrinted = 0;
    for (const OrderItem& item : items) {
        // The current submission starts below the earlier ones, after a tilde line.
        if (options.listAll && !separatorDealtWith && isCurrentRow(item, options)) {
            separatorDealtWith = true;
            // There is no tilde line when nothing earlier was printed, for example on a first
            // submission.
            if (linesPrinted > 0)
                out.line(QLatin1Char(' ') + QString(37, QLatin1Char('~')) + QLatin1Char(' '));
        }
        // A row whose name ends in "-." is skipped entirely: no line, no count and no amount.
        if (item.itemName.endsWith(QStringLiteral("-."))) continue;
        // A row named "------" prints as a divider and adds nothing to the totals.
        if (item.itemName == QStringLiteral("------")) {
            out.line(QLatin1Char(' ') + QString(30, QLatin1Char('-')));
            ++linesPrinted;
            continue;
        }
        const QString text = QLatin1Char(' ') + slipItemName(item.itemName, item.itemType, item.priceCap) +
                             QStringLiteral("  x ") + plainNumberText(item.qty);
        const QString amount =
            options.noAmounts ? QString() : QLatin1Char(' ') + AlignRightBytes(item.amt, 7);
        // The first 30 bytes carry the amount; a Chinese character that the
        // 30th byte would split moves whole to the next line, and the amount
        // column stays where it is.
        out.line(AlignLeftBytes(leftBytes(text, kTextWidth), kTextWidth) + amount);
        // Bytes past the 30th go on one more line without an amount and are not cut again.
        if (big5Width(text) > kTextWidth) out.line(midBytes(text, kTextWidth));
        if (!item.remark.isEmpty()) out.line(QStringLiteral("  -> ") + item.remark);
        ++linesPrinted;
        totals.subtotal += item.amt;
        // Exempt rows still count in the subtotal; only the service charge leaves them out.
        if (exemptFromService(item, header, options)) totals.exempt += item.amt;
    }
    return totals;
}

void writeTotals(EscPosWriter& out, const Totals& totals, const OrderSlipOptions& options) {
    if (options.listAll) {
        // Subtotal 1000 with 200 exempt gives a charge of floor(80 + 0.5) = 80 and a total of
        // 1080.
        const double charge = serviceCharge(totals.subtotal - totals.exempt);
        out.line(QStringLiteral("金額小計: ") + formatAmount(totals.subtotal) + QStringLiteral("元"));
        out.line(QStringLiteral("  服務費: ") + formatAmount(charge) + QStringLiteral("元 "));
        out.control(EscPos::sizeBig());
        out.line(QStringLiteral("    合計: ") + formatAmount(charge + totals.subtotal) +
                 QStringLiteral("元"));
        out.control(EscPos::sizeNormal());
    } else {
        out.control(EscPos::sizeBig());
        out.line(AlignRightBytes(
            QStringLiteral("小計:") + formatAmount(std::floor(totals.subtotal)) + QStringLiteral("元"), 19));
        out.control(EscPos::sizeNormal());
    }
}

} // namespace

bool isTakeAwayOrder(double tblNo, double areaNo) {
    // Table 0, or any area of 90 and above, counts as take-away.
    return tblNo == 0 || areaNo >= 90;
}

double serviceCharge(double chargeable) {
    // Halves round up: 10% of 1235 is 123.5, which gives 124, while 1234 gives 123.4, which gives
    // 123.
    return std::floor(chargeable * 10 / 100 + 0.5);
}

void writeOrderSlip(EscPosWriter& out, const OrderSlipHeader& header, const QList<OrderItem>& items,
                    const OrderSlipOptions& options) {
    out.control(EscPos::sizeBig());
    QString title = QStringLiteral("點單> ") + header.tblName;
    if (!options.noSeqNo) title += QStringLiteral(" - ") + header.tblSeq;
    // An empty order time puts [補印] in front of the title.
    if (options.orderTime.isEmpty()) title.prepend(QStringLiteral("[補印]"));
    out.line(title);
    out.control(EscPos::sizeNormal());
    out.line();
    out.control(EscPos::chineseCharSpacing11());
    out.control(EscPos::rightCharSpacing1());
    out.control(EscPos::lineSpacing(85));
    if (!header.remarkLine.isEmpty()) out.line(QStringLiteral("    ") + header.remarkLine);
    QString staff = QStringLiteral("人員: ") + AlignLeftBytes(options.orderUserID, 6) +
                    QStringLiteral("  客數: ") + AlignLeftBytes(header.custTotal, 2);
    // With noSeqNo set, both the sequence in the title and the time are left out.
    if (!options.noSeqNo) staff += QStringLiteral("     時間: ") + options.orderTime.left(5);
    out.line(staff);
    out.control(EscPos::lineSpacing(20));
    out.rule(kRuleWidth);
    out.control(EscPos::lineSpacing(70));
    const Totals totals = writeItemLines(out, header, items, options);
    out.control(EscPos::lineSpacing(20));
    out.rule(kRuleWidth);
    out.control(EscPos::lineSpacing(70));
    if (options.printTotal) writeTotals(out, totals, options);
    out.line();
    // The order date is printed whether or not totals are printed.
    out.line(QLatin1Char('[') + header.orderDate + QLatin1Char(']'));
    out.control(EscPos::sizeNormal());
    // The slip feeds 4 lines before the cut.
    out.jobEnd(4);
}

} // namespace tcpsrv
