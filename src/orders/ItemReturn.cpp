/*
 * Takes back part or all of one ordered item. run() parses the request and reads the ordered
 * OrderI row. It builds a negative copy of that row as a return line and adds the returned
 * quantity to the row's running total in DelMark. It then inserts the line through ADD_ORDERI and
 * rewrites OrderH.OrderAmt from the sum of the order's lines. Each step stops at the first failed
 * statement and returns its error.
 */
#include "orders/ItemReturn.h"

#include "db/DbConnection.h"
#include "db/SqlArgs.h"
#include "db/SqlLiterals.h"
#include "orders/fdORDERI.h"
#include "text/DateDisplay.h"
#include "text/NumberFormat.h"
#include "text/NumericText.h"

namespace tcpsrv {

using namespace Qt::StringLiterals;

Expected<void> ItemReturn::execute(const QString& sql, const SqlArgs& args) {
    const DbResult result = db_.executeBound(sql, args);
    if (!result.ok()) return result.error();
    return {};
}

Expected<ReturnRequest> parseReturnRequest(const QString& data) {
    const QStringList f = data.split(QLatin1Char('\t'));
    // More than four fields are accepted and the extras are ignored; fewer fail before any query
    // runs.
    if (f.size() < 4)
        return OpError{ErrNo::InvalidCall, u"return request has %1 fields, 4 needed"_s.arg(f.size())};
    return ReturnRequest{SqlNumber(f[0]), numericValue(f[1]), f[2], f[3]};
}

Expected<std::optional<ReturnedLine>> ItemReturn::run(const QString& data, const QDateTime& now) {
    const Expected<ReturnRequest> request = parseReturnRequest(data);
    if (!request) return request.error();
    const QString& rnoText = request->rno;
    const double returned = request->quantity;

    DbResult row = db_.executeBound(u"Select * from OrderI Where Rno = ?"_s, {sqlNumber(rnoText)});
    // next() is called before ok() so that a failed query is returned as an error rather than read
    // as a missing row.
    const bool found = row.next();
    if (!row.ok()) return row.error();
    if (!found) return std::optional<ReturnedLine>();

    auto number = [&](const char* name) { return numericValue(row.text(QLatin1String(name))); };
    fdORDERI r;
    // A null OPDate puts the new line among those the later Sum(Amt) counts, so the return lowers
    // the order amount at once.
    r.OPDate = QVariant();
    r.OrderPID = row.text(u"OrderPID"_s);
    r.OrderDate = dateOfValue(row.value(u"OrderDate"_s));
    r.TblName = row.text(u"TblName"_s);
    r.TblSeq = row.text(u"TblSeq"_s);
    r.TypeNo = row.text(u"TypeNo"_s);
    r.ListNo = row.text(u"ListNo"_s);
    r.ItemName = row.text(u"ItemName"_s);
    r.ItemType = row.text(u"ItemType"_s);
    r.Price = row.text(u"Price"_s);
    r.PriceType = row.text(u"PriceType"_s);
    r.PriceCap = row.text(u"PriceCap"_s);
    r.KPort = row.text(u"KPort"_s);
    r.ItemCode = row.text(u"ItemCode"_s);
    r.RefCheckNo = row.text(u"RefCheckNo"_s);
    r.RefKPType = row.text(u"RefKPType"_s);
    r.ServType = row.text(u"ServType"_s);
    // An empty remark in the request keeps the ordered row's remark.
    r.Remark = request->remark.isEmpty() ? row.text(u"Remark"_s) : request->remark;
    const double price = number("Price");
    // A line that has a price but an amount of 0 was given free, so its return line also gets
    // amount 0 rather than a refund.
    const bool freeItem = number("Amt") == 0 && price != 0;
    // With price 12.5 and 2 returned, Qty becomes "-2" and Amt becomes "-25", or "0" for a free
    // item.
    r.Qty = plainNumberText(-returned);
    r.Amt = freeItem ? u"0"_s : plainNumberText(-price * returned);
    r.DelMark = u"D"_s;
    r.OrderTime = now.toString(u"HH:mm:ss"_s);
    r.OrderUserID = request->userID;
    r.POSID = request->userID;
    r.KPMark = QString();
    r.KSMark = QString();
    const double returnedBefore = number("DelMark"); // "F" and empty count 0
    // The check compares only this request with the ordered quantity: with Qty 3, a return of 3
    // sets UPDDate, but returns of 1 and then 2 do not.
    const bool wholeQuantity = returned >= number("Qty");
    // Every value needed from the ordered row has been read by this point, before the statements
    // below run on the same connection.
    row.close();

    const DBDialect dialect = db_.dialect();
    // With 1 returned before and 2 now, DelMark becomes "3".
    if (Expected<void> counted = execute(
            u"update Orderi set DelMark =  ?"_s +
                (wholeQuantity ? u" , UPDDate = "_s + dialect.ServerDate : QString()) + u" Where RNo = ?"_s,
            {sqlNumber(plainNumberText(returnedBefore + returned)), sqlNumber(rnoText)});
        !counted)
        return counted.error();
    if (Expected<void> added = ADD_ORDERI(r, db_); !added) return added.error();
    // RNo is read from r after ADD_ORDERI has run.
    const ReturnedLine line{r.OrderPID.toString(), r.OrderTime.toString(), r.RNo.toLongLong()};

    DbResult sum = db_.executeBound(u"Select Sum(Amt) as OrderAmt From OrderI  WHERE OPDate is NULL "_s
                                    u"   AND OrderPID = ?"_s,
                                    {sqlText(line.orderPID)});
    // An order with no open lines gets an amount of 0.
    const double amount = sum.next() ? numericValue(sum.text(0)) : 0;
    if (!sum.ok()) return sum.error();
    sum.close();
    if (Expected<void> total = execute(u"Update OrderH Set OrderAmt = ? WHERE OPDate is NULL "_s
                                       u"   AND OrderPID = ?"_s,
                                       {sqlNumber(plainNumberText(amount)), sqlText(line.orderPID)});
        !total)
        return total.error();
    return std::optional<ReturnedLine>(line);
}

} // namespace tcpsrv
