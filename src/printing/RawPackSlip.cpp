// The raw pack slip of the receipt-printer form.
#include "printing/ReceiptPrinter.h"

#include "db/CodeLookup.h"
#include "db/SqlLiterals.h"
#include "logs/ErrorLog.h"
#include "printing/EscPosWriter.h"
#include "printing/OrderSlipLayout.h"
#include "printing/PackSlipLayout.h"
#include "printing/PrintQuery.h"

namespace tcpsrv {

namespace {

// Portions per kitchen printer type, named from the code table ("部門" + the
// code when it has no description), in the order the database groups them.
QList<PackKitchenSum> readKitchenSums(const QString& itemFilter) {
    // itemFilter starts with its own Where, so the sums cover exactly the items on the slip.
    // Column 0 is RefKPTYPE.
    DbResult rows =
        queryRows(QStringLiteral(" SELECT RefKPTYPE, sum(Qty) as SumQty ") + QStringLiteral(" From ORDERI") +
                  itemFilter + QStringLiteral("  Group By RefKPTYPE "));
    // All groups are read and the result is closed before any code lookup runs.
    QList<std::pair<QString, double>> groups;
    while (rows.next())
        groups.append({rows.text(0), numberField(rows, QStringLiteral("SumQty"))});
    rows.close();
    QList<PackKitchenSum> sums;
    for (const auto& [code, qty] : groups) {
        QString description;
        // For example, code 3 with no description becomes "部門3".
        if (!getCodeDscp(QStringLiteral("KPTYPE"), code, description))
            description = QStringLiteral("部門") + code;
        sums.append(PackKitchenSum{description, qty});
    }
    return sums;
}

// A delivery customer is looked up by the order's table name.
PackAddress readAddress(const QString& tblName) {
    // The customer whose name equals the table name is matched, and only the first row is used.
    DbResult row = queryRows(QStringLiteral("Select Tel1 , BillAddr1 , BillAddr2 From Cust ") +
                             QStringLiteral(" Where CustName = ") + QuotStr(tblName));
    // With no matching customer, the blank address is kept.
    PackAddress address = blankPackAddress();
    if (row.next())
        address = PackAddress{tblName, row.text(QStringLiteral("Tel1")),
                              row.text(QStringLiteral("BillAddr1")), row.text(QStringLiteral("BillAddr2"))};
    row.close();
    return address;
}

} // namespace

bool ReceiptPrinter::TM_LPTpack(const QString& pvTblName, const QString& pvTblSeq, const QString& pvOrderTime,
                                const QString& pvLPTport) {
    const QString label = QStringLiteral("frmTM88II_TM_LPTpack");
    return runRawJob(label, pvLPTport, [&](EscPosWriter& out) {
        // For example, table A1 with sequence 2 gives order id "A1-2".
        const QString pid = pvTblName + QLatin1Char('-') + pvTblSeq;
        std::optional<DbResult> headerRow =
            readOrderHeader(pid, QStringLiteral("   AND OPDate Is Null"), label);
        if (!headerRow) return false;
        const double areaNo = numberField(*headerRow, QStringLiteral("AreaNo"));
        const double tblNo = numberField(*headerRow, QStringLiteral("TblNo"));
        headerRow->close();

        // A dine-in order packs only its take-away, take-out and delivery items.
        const QString itemFilter = QStringLiteral(" Where OrderPID = ") + QuotStr(pid) +
                                   QStringLiteral("   AND OPDate Is Null") +
                                   QStringLiteral("   AND OrderTime = ") + QuotStr(pvOrderTime) +
                                   (isTakeAwayOrder(tblNo, areaNo)
                                        ? QString()
                                        : QStringLiteral("   AND ServType in ( '外帶', '外賣', '外送') "));
        DbResult rows = queryRows(QStringLiteral(" SELECT *") + QStringLiteral(" From ORDERI") + itemFilter +
                                  QStringLiteral("   ORDER BY ListNO"));
        PackSlipContent slip;
        slip.items = readOrderItems(rows);
        // Nothing to pack returns false without writing anything.
        if (slip.items.isEmpty()) return false;

        slip.tblName = pvTblName;
        slip.tblSeq = pvTblSeq;
        slip.orderTime = pvOrderTime;
        // The kitchen sums reuse itemFilter, so they count the same items as the list above them.
        if (PackSumKPType == QLatin1String("Y")) slip.kitchenSums = readKitchenSums(itemFilter);
        slip.printTotal = kpSwitchOn(QStringLiteral("chkPrintOrderTotal"));
        // The address is added only when PrintPackAddr is "Y" (default "N") and the area number is
        // above 91: area 92 gets one, area 91 does not.
        if (upperParam(QStringLiteral("PrintPackAddr"), QStringLiteral("N")) == QLatin1String("Y") &&
            areaNo > 91)
            slip.address = readAddress(pvTblName);

        writePackSlip(out, slip);
        return true;
    });
}

} // namespace tcpsrv
