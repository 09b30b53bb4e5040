/*
 * Composes the pack slip as one ESC/POS job through the writer: a big title with the table and its
 * sequence, the order time, then each item at double width with its quantity, its name overflow
 * and its remark. After a rule it prints either one portion line per kitchen type, when the caller
 * supplied those sums, or a single count line, then an optional subtotal and, for delivery orders,
 * the customer block. blankPackAddress gives the form with blanks that is printed in place of a
 * customer who is not on file. writePackSlip opens the job itself and closes it with jobEnd(4).
 */
#include "printing/escpos/PackSlipLayout.h"

#include "base/ShopFormats.h"
#include "db/SqlLiterals.h"
#include "printing/escpos/ByteColumns.h"
#include "printing/escpos/EscPos.h"
#include "printing/escpos/EscPosWriter.h"
#include "printing/escpos/OrderItem.h"
#include "text/NumberFormat.h"

#include <cmath>

namespace tcpsrv {

PackAddress blankPackAddress() {
    return PackAddress{QString(), QString(), QStringLiteral(" _______ 路/街") + QStringLiteral("\r\n"),
                       QStringLiteral("     _ 段 _ 巷 _ 弄") + QStringLiteral("\r\n") +
                           QStringLiteral("      _ 號 _ 樓 _ 室")};
}

void writePackSlip(EscPosWriter& out, const PackSlipContent& slip) {
    out.jobStart();
    out.control(EscPos::sizeBig());
    out.line(QStringLiteral(" ") + QStringLiteral("\r\n"));
    out.line(QStringLiteral("  <打包單>   ") + QStringLiteral("\r\n"));
    out.line(slip.tblName + QStringLiteral(" - ") + slip.tblSeq);
    out.control(EscPos::sizeNormal());
    out.line();
    out.control(EscPos::lineSpacing(85));
    // Only the first five characters are printed, so a time such as "12:34:56" prints as "12:34".
    out.line(QStringLiteral("點單時間:") + slip.orderTime.left(5));
    out.control(EscPos::lineSpacing(20));
    out.line(QStringLiteral("             品   名                數量 "));
    out.rule(42);
    out.control(EscPos::lineSpacing(85));
    out.control(EscPos::sizeWide());
    int count = 0;
    double portions = 0;
    double amount = 0;
    for (const OrderItem& item : slip.items) {
        // Eight characters a line at double width, the quantity in 4 bytes.
        const QString text = slipItemName(item.itemName, item.itemType, item.priceCap);
        out.line(AlignLeftBytes(text.left(8), 16) + AlignRightBytes(item.qty, 4));
        // Any name characters beyond the eighth go on a line of their own, with no quantity
        // column. A 12-character name prints 8 characters, then 4.
        if (text.size() > 8) out.line(text.mid(8));
        // A remark gets its own line, marked with " >", under the item it belongs to.
        if (!item.remark.isEmpty()) out.line(QStringLiteral(" >") + item.remark);
        // count counts every item. Portions count only the types packQuantityCounts accepts, while
        // the amount adds up every item.
        ++count;
        if (packQuantityCounts(item.itemType)) portions += item.qty;
        amount += item.amt;
    }
    out.control(EscPos::sizeNormal());
    out.control(EscPos::lineSpacing(20));
    out.rule(42);
    out.control(EscPos::lineSpacing(85));
    out.control(EscPos::sizeWide());
    // When kitchen sums are set they replace the count line entirely, so an empty list of sums
    // prints no summary line at all.
    if (slip.kitchenSums) {
        for (const PackKitchenSum& sum : *slip.kitchenSums)
            out.line(QStringLiteral("  ") + sum.description + QStringLiteral(" : ") +
                     plainNumberText(sum.qty) + QStringLiteral("份"));
    } else {
        // For example, three items of quantity 2, 1 and 1, all of counted types, print "<共計3項,
        // 4份>".
        out.line(QStringLiteral("  <共計") + QString::number(count) + QStringLiteral("項, ") +
                 plainNumberText(portions) + QStringLiteral("份>"));
    }
    out.control(EscPos::sizeNormal());
    out.control(EscPos::lineSpacing(70));
    if (slip.printTotal) {
        out.control(EscPos::sizeBig());
        // The subtotal is floored before formatting: 123.6 prints as 123 and -0.5 as -1. It is
        // right-aligned in 19 bytes at big size.
        out.line(AlignRightBytes(
            QStringLiteral("小計:") + formatAmount(std::floor(amount)) + QStringLiteral("元"), 19));
        out.control(EscPos::sizeNormal());
    }
    out.line();
    out.control(EscPos::lineSpacing(100));
    // The customer block appears only when an address is set, which the receipt form does only for
    // delivery orders.
    if (slip.address) {
        out.control(EscPos::sizeWide());
        out.line(QStringLiteral("客戶：") + slip.address->name);
        out.line(QStringLiteral("電話：") + slip.address->telephone);
        out.line(QStringLiteral("地址：") + slip.address->address1 + QLatin1Char(' ') +
                 slip.address->address2);
        out.control(EscPos::sizeNormal());
    }
    out.jobEnd(4);
}

} // namespace tcpsrv
