/*
 * Lays out the two kitchen ticket forms: a list ticket with every item of a submission, and a
 * per-item ticket in big print. Both write to an EscPosWriter in a fixed order of size and spacing
 * commands and text lines, and both end with a feed of 5 lines and the cut. Item names go through
 * kitchenItemName, so set components and add-ons read the same on both forms. Each big or wide
 * stretch is followed by sizeNormal before the rule and the date.
 */
#include "printing/escpos/KitchenTicketLayout.h"

#include "db/SqlLiterals.h"
#include "printing/escpos/ByteColumns.h"
#include "printing/escpos/EscPos.h"
#include "printing/escpos/EscPosWriter.h"
#include "printing/escpos/OrderItem.h"

namespace tcpsrv {

namespace {
// This is the length of the dash rule in bytes at normal size, used on both tickets.
constexpr int kRuleWidth = 42;

QString displayName(const OrderItem& item) {
    return kitchenItemName(item.itemName, item.itemType, item.priceCap);
}
} // namespace

void writeKitchenList(EscPosWriter& out, const KitchenTicketHeader& header, const QList<OrderItem>& items) {
    // The slip number is printed wide with 70-dot spacing, then the table in big print.
    out.control(EscPos::sizeWide());
    out.control(EscPos::lineSpacing(70));
    out.line(QStringLiteral(" <<") + header.slipNoText + QStringLiteral(">>"));
    out.control(EscPos::sizeBig());
    out.line(QStringLiteral("桌次: [") + header.orderPID + QStringLiteral("]"));
    out.control(EscPos::sizeNormal());
    out.control(EscPos::lineSpacing(70));
    out.line(QStringLiteral(" "));
    out.line(QStringLiteral("點單人員: ") + header.servID);
    // Only hh:mm of the order time is printed: "13:45:20" prints as "13:45".
    out.line(QStringLiteral("點單時間: ") + header.orderTime.left(5));
    out.control(EscPos::lineSpacing(20));
    out.line(QStringLiteral("               品名 x數量 "));
    out.rule(kRuleWidth);
    out.control(EscPos::lineSpacing(80));
    out.control(EscPos::sizeWide());
    for (const OrderItem& item : items) {
        // Not cut to any width: the printer wraps a long line itself.
        out.line(displayName(item) + QStringLiteral(" x") + plainNumberText(item.qty));
        if (!item.remark.isEmpty()) out.line(QStringLiteral("  ->") + item.remark);
    }
    out.control(EscPos::sizeNormal());
    out.rule(kRuleWidth);
    out.control(EscPos::lineSpacing(20));
    // The count is of item rows, not of summed quantities: two rows of qty 3 print 2.
    out.line(QStringLiteral("  <本次點單共") + QString::number(items.size()) + QStringLiteral("項>"));
    out.control(EscPos::lineSpacing(70));
    out.line(QStringLiteral("  <") + header.businessDate + QStringLiteral(">"));
    out.jobEnd(5);
}

QString kitchenItemTicketText(const OrderItem& item) {
    // A negative quantity marks a return: name Soup with qty -2 gives "[退] Soup -2份!".
    if (item.qty < 0)
        return QStringLiteral("[退] ") + displayName(item) + QLatin1Char(' ') + plainNumberText(item.qty) +
               QStringLiteral("份!");
    return displayName(item) + QStringLiteral(" x") + plainNumberText(item.qty);
}

void writeKitchenItemTicket(EscPosWriter& out, const KitchenTicketHeader& header, const OrderItem& item,
                            int n, const QString& printedAt) {
    out.control(EscPos::sizeBig());
    out.line(QStringLiteral("     [") + item.orderPID + QStringLiteral("]"));
    out.control(EscPos::sizeNormal());
    out.line();
    out.control(EscPos::lineSpacing(70));
    out.line(QStringLiteral(" 點單時間:") + item.orderTime.left(5) + QString(10, QLatin1Char(' ')) +
             QStringLiteral("印單時間:") + printedAt);
    out.line(QStringLiteral(" 出菜單號:") + header.slipNoText + QStringLiteral(" 第") + QString::number(n) +
             QStringLiteral("項"));
    out.rule(kRuleWidth);
    out.control(EscPos::sizeBig());
    // Twenty characters a line at double size, two lines at most.
    const QString text = kitchenItemTicketText(item);
    // For a text of 25 characters, the first 20 go on this line, padded to 40 bytes, and the last
    // 5 go on the next line. Characters past the 40th are not printed.
    out.line(AlignLeftBytes(text.left(20), 40));
    if (text.size() > 20) out.line(text.mid(20, 20));
    if (!item.remark.isEmpty()) out.line(QStringLiteral(" <") + item.remark + QStringLiteral(">"));
    out.control(EscPos::sizeNormal());
    out.rule(kRuleWidth);
    out.line(QStringLiteral("  <") + header.businessDate + QStringLiteral(">"));
    out.jobEnd(5);
}

} // namespace tcpsrv
