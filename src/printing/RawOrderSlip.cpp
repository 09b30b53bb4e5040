// The raw order slip of the receipt-printer form.
#include "printing/ReceiptPrinter.h"

#include "db/SqlLiterals.h"
#include "host/ProcessSettings.h"
#include "host/ServiceValues.h"
#include "logs/ErrorLog.h"
#include "printing/EscPosWriter.h"
#include "printing/NumberingDay.h"
#include "printing/OrderSlipLayout.h"
#include "printing/PrintQuery.h"
#include "printing/SlipNumber.h"

namespace tcpsrv {

namespace {

// TblSeq and CustTotal become plain number text for printing, while the table and area numbers
// stay numeric.
OrderSlipHeader slipHeaderOf(const DbResult& row) {
    OrderSlipHeader header;
    header.tblName = row.text(QStringLiteral("TblName"));
    header.tblSeq = plainNumberText(numberField(row, QStringLiteral("TblSeq")));
    header.custTotal = plainNumberText(numberField(row, QStringLiteral("CustTotal")));
    header.tblNo = numberField(row, QStringLiteral("TblNo"));
    header.areaNo = numberField(row, QStringLiteral("AreaNo"));
    header.remarkLine = row.text(QStringLiteral("Remark"));
    header.orderDate = dateFieldText(row, QStringLiteral("OrderDate"));
    return header;
}

// Tables joined to this one carry the remark "同:" + its name; they are
// listed after the "桌數:" remark, in area and table order.
QString joinedTablesText(const QString& tblName, const QString& selection) {
    // selection opens the WHERE clause, and the remark must match exactly; for table A1 the rows
    // with Remark "同:A1" are found.
    DbResult rows =
        queryRows(QStringLiteral("SELECT TblName, OrderPID, OrderAmt ") + QStringLiteral(" From OrderH ") +
                  selection + QStringLiteral("   AND Remark = ") + QuotStr(QStringLiteral("同:") + tblName) +
                  QStringLiteral(" order by areano , tblno "));
    QString text;
    // For example, joined tables B2 and B3 give " /B2 /B3"; no joined table gives empty text.
    while (rows.next())
        text += QStringLiteral(" /") + rows.text(QStringLiteral("TblName"));
    rows.close();
    return text;
}

} // namespace

bool ReceiptPrinter::TM_LPTorder(const QString& pvOrderPID, const QString& pvOrderTime,
                                 const QString& pvLPTport, const QString& pvCopy,
                                 const QString& pvOrderDate) {
    const QString label = QStringLiteral("frmTM88II_TM_LPTorder");
    return runRawJob(label, pvLPTport, [&](EscPosWriter& out) {
        // A given date reprints a closed order of that day; otherwise the open order.
        const bool byDate = !pvOrderDate.isEmpty();
        // The clause starts with AND because it is appended after the OrderPID condition, both in
        // the header read and in the item query.
        const QString selection = byDate ? QStringLiteral("   AND OrderDate = ") + QuotDate(pvOrderDate)
                                         : QStringLiteral("   AND OPDate Is Null");
        std::optional<DbResult> headerRow = readOrderHeader(pvOrderPID, selection, label);
        if (!headerRow) return false;
        OrderSlipHeader header = slipHeaderOf(*headerRow);
        headerRow->close();
        // Only a remark starting with "桌數:" is printed, with the joined tables appended; any other
        // remark is dropped from the slip.
        if (header.remarkLine.startsWith(QStringLiteral("桌數:")))
            header.remarkLine += joinedTablesText(
                header.tblName, byDate ? QStringLiteral(" WHERE OrderDate = ") + QuotDate(pvOrderDate)
                                       : QStringLiteral(" WHERE OPDate is NULL "));
        else
            header.remarkLine.clear();

        OrderSlipOptions options;
        options.orderTime = pvOrderTime;
        options.listAll = PrintOrderListAll == QLatin1String("Y");
        // An empty order time or PrintOrderListAll "Y" lists every open item in filing order;
        // otherwise only that submission is listed, in list order. Items whose name ends in ".."
        // are always left out.
        const bool wholeOrder = pvOrderTime.isEmpty() || options.listAll;
        DbResult rows = queryRows(QStringLiteral(" SELECT *") + QStringLiteral(" From ORDERI") +
                                  QStringLiteral(" Where OrderPID = ") + QuotStr(pvOrderPID) + selection +
                                  QStringLiteral("   AND Right(itemname, 2) <> '..' ") +
                                  (wholeOrder ? QStringLiteral("   ORDER BY FileDate, ListNo ")
                                              : QStringLiteral("   AND OrderTime = ") + QuotStr(pvOrderTime) +
                                                    QStringLiteral("   ORDER BY ListNO")));
        const QList<OrderItem> items = readOrderItems(rows);
        // With no items the job returns false before jobStart, so nothing is written.
        if (items.isEmpty()) return false;
        // The ordering user shown comes from the first item only.
        options.orderUserID = items.first().orderUserID;

        out.jobStart();

        // The number is not printed here; it stays in SlipNoText for the copy
        // that may follow, and it is used up in the day's numbering.
        if (pvCopy != QLatin1String("Y")) {
            // A reprint of the whole order or of a closed day gets the text "補印明細" and draws no
            // number. Only a fresh submission uses up a number.
            if (pvOrderTime.isEmpty() || byDate)
                SlipNoText = QStringLiteral("補印明細");
            else
                SlipNoText = fourDigits(drawOrderSlipNumber());
        }
        OrderTimeHM = pvOrderTime.left(5);

        // These switches and values shape the layout only; they do not change which items were
        // read.
        options.noSeqNo = kpSwitchOn(QStringLiteral("chkNoSeqNo"));
        options.printTotal = kpSwitchOn(QStringLiteral("chkPrintOrderTotal"));
        options.noAmounts = serviceValues().PrintOrderNoAmt == QLatin1String("Y");
        options.takeOutNS = TakeOutNS == QLatin1String("Y");
        writeOrderSlip(out, header, items, options);
        return true;
    });
}

} // namespace tcpsrv
