/*
 * Builds the replies of two read-only order queries. MsgQryOrder sends a header envelope first,
 * then one message for each unbilled item line of a table, then an ETX and a record-count message.
 * StoreView gets a day report from storeViewText, which runs a chain of aggregate statements
 * through sumOf and formats each figure. storeViewText stops at the first statement that fails and
 * returns that error. StoreView logs the error and leaves its description as the failure text.
 */
#include "commands/OrderQueryReplies.h"

#include "base/ShopFormats.h"
#include "db/DbConnection.h"
#include "db/ReplyContext.h"
#include "db/SqlLiterals.h"
#include "db/ValueText.h"
#include "logs/ErrorLog.h"
#include "printing/escpos/ByteColumns.h"
#include "protocol/Envelope.h"
#include "text/NumberFormat.h"
#include "text/NumericText.h"

#include <QStringList>

#include <cmath>

namespace tcpsrv {

bool MsgQryOrder(ReplyContext& c, const QString& openDate) {
    const QString label = QStringLiteral("fmTCPSrv_MsgQryOrder");
    c.failure.clear();
    // The header carries kNoCount because the number of rows is known only after the loop. The
    // count goes in the closing ";RECORD_" message instead.
    if (!c.send(c.header(QStringLiteral("QryOdr")) + QStringLiteral("00") + kNoCount)) return false;
    // Item lines with no matching header get a NULL BillTime from the left join, so they pass the
    // unbilled test. Sorting by order PID, then file date, then list number keeps each order's
    // lines together in entry order.
    DbResult rows = c.db.execute(
        QStringLiteral("Select i.Rno , i.TblName , i.TypeNo , i.ItemName , i.ItemType , ") +
        QStringLiteral("  i.Price , i.Qty , i.Amt , i.PriceType , i.PriceCap ,i.POSID , ") +
        QStringLiteral(" i.DelMark , i.ItemCode , i.RefKPType , i.Remark ,i.orderPID From OrderI i  ") +
        QStringLiteral(" left join orderH h on ( i.orderDate = h.orderdate And i.orderPID = h.orderpid )") +
        QStringLiteral(" Where ( h.BillTime = '' or h.BillTime is null) ") +
        QStringLiteral("   And i.TblName = ") + QuotStr(c.data) +
        QStringLiteral("   And ( i.opdate is null or i.opdate = ") +
        QuotDate(openDate, c.db.dialect().DateQuote) + QStringLiteral(")") +
        QStringLiteral(" Order by i.orderpid , i.Filedate , i.listNO "));
    qint64 count = 0;
    while (rows.next()) {
        QStringList values;
        for (int i = 0; i < rows.fieldCount(); ++i)
            values << selectValueText(rows.field(i));
        // Each row goes out as its own message: ';' followed by the values joined with tabs. Three
        // fields a, b and c give ";a\tb\tc".
        if (!c.send(u';' + values.join(QChar(9)))) return false;
        ++count;
    }
    // The result is checked after the loop, so a failure in the middle of the rows stops the reply
    // after the rows already sent.
    if (!rows.ok()) {
        QuietError(label, rows.error());
        return false; // the failure envelope follows what was sent, with empty text
    }
    rows.close();
    if (!c.send(QString(kEtx))) return false;
    // The data is closed with its own ETX, and the count follows as a separate message. With no
    // rows it reads ";RECORD_0".
    return c.send(QStringLiteral(";RECORD_") + QString::number(count) + kEtx);
}

namespace {

// The first column of the first row as a number; no row or NULL gives 0.
Expected<double> sumOf(DbConnection& db, const QString& sql) {
    DbResult r = db.execute(sql);
    // The value is read before ok() is checked, so a failing statement returns its error and not
    // the 0.
    const double value = r.next() ? numericValue(r.text(0)) : 0;
    if (!r.ok()) return r.error();
    r.close();
    return value;
}

const QString kLineEnd = QStringLiteral("\r\n");

// The label is right-aligned in 14 columns and the value in 10, as AlignRightBytes measures them,
// so the colons of the report lines sit in one column.
QString alignedLine(const QString& label, const QString& value) {
    return AlignRightBytes(label, 14) + u':' + AlignRightBytes(value, 10) + kLineEnd;
}

// One shift's summed check amounts from OCHECK, before that shift's expenditure is taken off.
struct ShiftTakings {
    QString id;
    QString name;
    double amount;
};

} // namespace

Expected<QString> storeViewText(ReplyContext& c, const QString& d) {
    DbConnection& db = c.db;
    QString text;
    // Expenditure lines are order items whose name starts with "支出". The same condition limits
    // both the day's expenditure sum and the per-shift sums.
    const QString expenditure = QStringLiteral("left(i.ItemName, 2)  = '支出' ");
    // Only checks with a non-empty BillTime, which are billed checks, count as takings.
    const Expected<double> takings =
        sumOf(db, QStringLiteral("SELECT Sum(CheckAmt) as SumAmt ") + QStringLiteral("  FROM OCHECK ") +
                      QStringLiteral("  Where CheckDate = ") + d + QStringLiteral("    And BillTime <> '' "));
    if (!takings) return takings.error();
    text += QStringLiteral("目前收銀總金額:") + formatAmount(*takings) + kLineEnd + kLineEnd;
    const Expected<double> spent =
        sumOf(db, QStringLiteral("SELECT Sum(i.Amt) as SumAmt ") + QStringLiteral("  FROM ORDERI i ") +
                      QStringLiteral("  Where i.OrderDate = ") + d + QStringLiteral("   And ") + expenditure);
    if (!spent) return spent.error();
    text += QStringLiteral("    支出總金額:") + formatAmount(*spent) + kLineEnd;
    text += QStringLiteral("各班收銀(不含支出)") + kLineEnd;

    QList<ShiftTakings> shifts;
    {
        DbResult rows = db.execute(QStringLiteral("Select ShiftID, ShiftName, Sum(CheckAmt) as SumCheckAmt") +
                                   QStringLiteral("  From OCHECK") + QStringLiteral("  Where CheckDate = ") +
                                   d + QStringLiteral("    And BillTime <> '' ") +
                                   QStringLiteral("  GROUP BY ShiftID, ShiftName ") +
                                   QStringLiteral("  Order BY ShiftID"));
        while (rows.next())
            shifts.append({rows.text(0), rows.text(1), numericValue(rows.text(2))});
        if (!rows.ok()) return rows.error();
    }
    double dayTotal = 0;
    for (const ShiftTakings& shift : shifts) {
        // A shift with an empty name gets the generic "當班收銀" label.
        const QString name = shift.name.isEmpty() ? QStringLiteral("當班收銀") : shift.name;
        // Items are tied to the shift through their check number. Only expenditure on billed
        // checks of this shift on this day is subtracted.
        const Expected<double> shiftSpent =
            sumOf(db, QStringLiteral("SELECT Sum(i.Amt) as SumAmt ") +
                          QStringLiteral("  FROM ORDERI i LEFT JOIN OCHECK c ") +
                          QStringLiteral("    ON i.Refcheckno = c.checkno ") +
                          QStringLiteral("  Where i.OrderDate = ") + d + QStringLiteral("  AND ") +
                          expenditure + QStringLiteral("  AND c.ShiftID = ") + QuotStr(shift.id) +
                          QStringLiteral("  AND CheckDate = ") + d + QStringLiteral("  AND BillTime <> '' "));
        // The takings count as the amount format shows them.
        if (!shiftSpent) return shiftSpent.error();
        const double net = amountAsShown(shift.amount) - *shiftSpent;
        // Expected revenue adds up the per-shift net figures. The day-wide expenditure line above
        // is shown only and is not subtracted again.
        dayTotal += net;
        text += alignedLine(name, formatAmount(net));
    }
    // Orders of the day that have no check number or no bill time. The unbilled amount and the
    // guest count both use this condition.
    const QString openOrders = QStringLiteral("  FROM ORDERH h ") + QStringLiteral("  Where 1 = 1 ") +
                               QStringLiteral("  AND h.OrderDate = ") + d +
                               QStringLiteral("  AND ( h.CheckNo = '' or h.BillTime = '' )");
    const Expected<double> unbilled =
        sumOf(db, QStringLiteral("SELECT Sum(h.OrderAmt) as SumAmt ") + openOrders);
    if (!unbilled) return unbilled.error();
    // Expected revenue is the net shift takings plus the amount still unbilled.
    dayTotal += *unbilled;
    text += kLineEnd + alignedLine(QStringLiteral("未買單金額"), formatAmount(*unbilled));
    text += kLineEnd + alignedLine(QStringLiteral("當日預估營收"), formatAmount(dayTotal));
    const Expected<double> guestSum =
        sumOf(db, QStringLiteral("SELECT Sum(h.CustTotal) as SumCustTotal ") + openOrders);
    if (!guestSum) return guestSum.error();
    const double guests = *guestSum;
    // The guest line appears only when the unbilled orders seat at least one guest.
    if (guests > 0) text += kLineEnd + alignedLine(QStringLiteral("入座總客數"), plainNumberText(guests));
    const Expected<double> seatSum =
        sumOf(db, QStringLiteral("SELECT Sum(TblSeat) as SumTotal ") + QStringLiteral("  FROM TBLINFO ") +
                      QStringLiteral("  Where 1 = 1 "));
    if (!seatSum) return seatSum.error();
    const double seats = *seatSum;
    // Occupancy needs both sums above zero, so it never divides by zero. It is rounded half up: 37
    // guests on 120 seats gives 3700/120 = 30.83, plus 0.5 and floored, so 31%.
    if (seats > 0 && guests > 0)
        text += kLineEnd + AlignRightBytes(QStringLiteral("    入座率"), 14) + QStringLiteral(":  ") +
                plainNumberText(std::floor(guests * 100 / seats + 0.5)) + u'%' + kLineEnd;
    return text;
}

bool StoreView(ReplyContext& c) {
    c.failure.clear();
    // The request data is turned once into a date literal in the dialect's quoting, and every
    // statement embeds that literal as is.
    const Expected<QString> text = storeViewText(c, QuotDate(c.data, c.db.dialect().DateQuote));
    if (!text) {
        QuietError(QStringLiteral("StoreView"), text.error());
        c.failure = text.error().description;
        return false;
    }
    // The whole report goes out as one message: the header, eight zeros as the count, the text,
    // then ETX.
    return c.send(c.header(QStringLiteral("QSTORE")) + QStringLiteral("00000000") + *text + kEtx);
}

} // namespace tcpsrv
