#include "orders/ItemReturn.h"

#include "db/DbConnection.h"
#include "db/SqlLiterals.h"
#include "orders/fdORDERI.h"
#include "text/DateDisplay.h"
#include "text/NumberFormat.h"
#include "text/NumericText.h"

namespace tcpsrv {

Expected<void> ItemReturn::execute(const QString& sql) {
    const DbResult result = db_.execute(sql);
    if (!result.ok()) return result.error();
    return {};
}

Expected<std::optional<ReturnedLine>> ItemReturn::run(const QString& data, const QDateTime& now) {
    const QStringList f = data.split(QLatin1Char('\t'));
    if (f.size() < 4)
        return OpError{ErrNo::InvalidCall,
                       QStringLiteral("return request has %1 fields, 4 needed").arg(f.size())};
    const QString rnoText = SqlNumber(f[0]);
    const double returned = numericValue(f[1]);

    DbResult row = db_.execute(QStringLiteral("Select * from OrderI Where Rno = ") + rnoText);
    const bool found = row.next();
    if (!row.ok()) return row.error();
    if (!found) return std::optional<ReturnedLine>();

    auto number = [&](const char* name) { return numericValue(row.text(QLatin1String(name))); };
    fdORDERI r;
    r.OPDate = QVariant();
    r.OrderPID = row.text(QStringLiteral("OrderPID"));
    r.OrderDate = dateOfValue(row.value(QStringLiteral("OrderDate")));
    r.TblName = row.text(QStringLiteral("TblName"));
    r.TblSeq = row.text(QStringLiteral("TblSeq"));
    r.TypeNo = row.text(QStringLiteral("TypeNo"));
    r.ListNo = row.text(QStringLiteral("ListNo"));
    r.ItemName = row.text(QStringLiteral("ItemName"));
    r.ItemType = row.text(QStringLiteral("ItemType"));
    r.Price = row.text(QStringLiteral("Price"));
    r.PriceType = row.text(QStringLiteral("PriceType"));
    r.PriceCap = row.text(QStringLiteral("PriceCap"));
    r.KPort = row.text(QStringLiteral("KPort"));
    r.ItemCode = row.text(QStringLiteral("ItemCode"));
    r.RefCheckNo = row.text(QStringLiteral("RefCheckNo"));
    r.RefKPType = row.text(QStringLiteral("RefKPType"));
    r.ServType = row.text(QStringLiteral("ServType"));
    r.Remark = f[3].isEmpty() ? row.text(QStringLiteral("Remark")) : f[3];
    const double price = number("Price");
    const bool freeItem = number("Amt") == 0 && price != 0;
    r.Qty = plainNumberText(-returned);
    r.Amt = freeItem ? QStringLiteral("0") : plainNumberText(-price * returned);
    r.DelMark = QStringLiteral("D");
    r.OrderTime = now.toString(QStringLiteral("HH:mm:ss"));
    r.OrderUserID = f[2];
    r.POSID = f[2];
    r.KPMark = QString();
    r.KSMark = QString();
    const double returnedBefore = number("DelMark"); // "F" and empty count 0
    const bool wholeQuantity = returned >= number("Qty");
    row.close();

    const DBDialect dialect = db_.dialect();
    if (Expected<void> counted = execute(
            QStringLiteral("update Orderi set DelMark =  ") + plainNumberText(returnedBefore + returned) +
            (wholeQuantity ? QStringLiteral(" , UPDDate = ") + dialect.ServerDate : QString()) +
            QStringLiteral(" Where RNo = ") + rnoText);
        !counted)
        return counted.error();
    if (Expected<void> added = ADD_ORDERI(r, db_); !added) return added.error();
    const ReturnedLine line{r.OrderPID.toString(), r.OrderTime.toString(), r.RNo.toLongLong()};

    const QString pid = QuotStr(line.orderPID);
    DbResult sum =
        db_.execute(QStringLiteral("Select Sum(Amt) as OrderAmt From OrderI ") +
                    QStringLiteral(" WHERE OPDate is NULL ") + QStringLiteral("   AND OrderPID = ") + pid);
    const double amount = sum.next() ? numericValue(sum.text(0)) : 0;
    if (!sum.ok()) return sum.error();
    sum.close();
    if (Expected<void> total =
            execute(QStringLiteral("Update OrderH Set OrderAmt = ") + plainNumberText(amount) +
                    QStringLiteral(" WHERE OPDate is NULL ") + QStringLiteral("   AND OrderPID = ") + pid);
        !total)
        return total.error();
    return std::optional<ReturnedLine>(line);
}

} // namespace tcpsrv
