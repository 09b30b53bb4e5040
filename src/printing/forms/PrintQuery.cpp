#include "printing/forms/PrintQuery.h"

#include "base/UserSettings.h"
#include "db/DbConnection.h"
#include "db/Parameters.h"
#include "db/SqlArgs.h"
#include "logs/ActivityTrace.h"
#include "text/DateDisplay.h"
#include "text/NumericText.h"

#include <algorithm>

namespace tcpsrv {

using namespace Qt::StringLiterals;

// The result is returned only when the statement ran. Otherwise the connection's error becomes the
// failure.
Expected<DbResult> queryRows(DbConnection& db, const QString& sql) {
    DbResult rows = db.execute(sql);
    if (!rows.ok()) return rows.error();
    return rows;
}

Expected<DbResult> queryBound(DbConnection& db, const QString& sql, const SqlArgs& args) {
    DbResult rows = db.executeBound(sql, args);
    if (!rows.ok()) return rows.error();
    return rows;
}

// The selection is appended after the bound OrderPID mark. The result comes back positioned on its
// first row, so callers read fields at once and close it themselves.
Expected<DbResult> readOrderHeader(DbConnection& db, const QString& orderPID, const QString& selection,
                                   const QString& label) {
    Expected<DbResult> row =
        queryBound(db, u" SELECT * From ORDERH Where OrderPID = ?"_s + selection, {sqlText(orderPID)});
    if (!row) return row.error().by(label);
    if (row->next()) return row;
    // No row and no error means the order is not there under this selection; the operator message
    // is logged and returned under the label.
    if (!row->ok()) return row->error().by(label);
    return printerMessage(label, u"無法讀取點單資料"_s);
}

Expected<QString> joinedTablesText(DbConnection& db, const QString& tblName, const QString& selection) {
    Expected<DbResult> rows = queryBound(db,
                                         u"SELECT TblName, OrderPID, OrderAmt  From OrderH "_s + selection +
                                             u"   AND Remark = ? order by areano , tblno "_s,
                                         {sqlText(u"同:"_s + tblName)});
    if (!rows) return rows.error();
    QString text;
    // Each joined table adds " /" and its name, so with no joined tables the text is empty.
    while (rows->next())
        text += u" /"_s + rows->text(u"TblName"_s);
    // ok() is checked after the loop so that a failed read is not taken for a table without joins.
    if (!rows->ok()) return rows->error();
    rows->close();
    return text;
}

Expected<std::optional<PackAddress>> findDeliveryCustomer(DbConnection& db, const QString& tblName) {
    Expected<DbResult> row = queryBound(
        db, u"Select Tel1 , BillAddr1 , BillAddr2 From Cust  Where CustName = ?"_s, {sqlText(tblName)});
    if (!row) return row.error();
    std::optional<PackAddress> address;
    // Only the first matching customer is used, and the table name itself serves as the customer
    // name.
    if (row->next())
        address =
            PackAddress{tblName, row->text(u"Tel1"_s), row->text(u"BillAddr1"_s), row->text(u"BillAddr2"_s)};
    if (!row->ok()) return row->error();
    row->close();
    return address;
}

double numberField(const DbResult& row, const QString& name) {
    const QVariant value = row.value(name);
    // Null gives 0. A value that does not convert directly is read again from its text by
    // numericValue.
    if (value.isNull()) return 0;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? number : numericValue(value.toString());
}

QString dateFieldText(const DbResult& row, const QString& name) {
    const QDateTime when = dateTimeOfValue(row.value(name));
    if (!when.isValid()) return row.text(name);
    // A value at exactly 00:00 prints as yyyy/MM/dd; any other time adds HH:mm:ss. A value that is
    // not a date is returned as its raw text.
    return when.toString(when.time() == QTime(0, 0) ? u"yyyy/MM/dd"_s : u"yyyy/MM/dd HH:mm:ss"_s);
}

QString upperParam(DbConnection& db, const QString& paramID, const QString& fallback) {
    QString value;
    // The fallback is used whenever getParamValue reports failure. Otherwise the value is
    // upper-cased, so "y" reads as "Y".
    return getParamValue(db, paramID, value) ? value.toUpper() : fallback;
}

QString kpSetting(const QString& key) {
    return GetUserSetting(u"ZE3"_s, u"KP"_s, key);
}

bool kpSwitchOn(const QString& key) {
    // Only exactly "Y" turns a switch on: "y" or "Y " stays off.
    return kpSetting(key) == QLatin1String("Y");
}

OpError printerMessage(const QString& label, const QString& text) {
    // The text is written to the PRINT log and returned as an error with code 0 under the label.
    WriteFGLog(u"PRINT"_s, text);
    return OpError{0, text, label};
}

Expected<QList<OrderItem>> readOrderItems(DbResult& rows) {
    QList<OrderItem> items;
    while (rows.next()) {
        OrderItem item;
        // RNo is taken as a 64-bit integer directly. Unlike the other numbers it does not go
        // through numberField.
        item.rno = rows.value(u"RNo"_s).toLongLong();
        item.orderPID = rows.text(u"OrderPID"_s);
        item.orderTime = rows.text(u"OrderTime"_s);
        item.listNo = numberField(rows, u"ListNo"_s);
        item.itemName = rows.text(u"ItemName"_s);
        item.itemType = rows.text(u"ItemType"_s);
        item.priceCap = rows.text(u"PriceCap"_s);
        item.qty = numberField(rows, u"Qty"_s);
        item.amt = numberField(rows, u"Amt"_s);
        item.remark = rows.text(u"Remark"_s);
        item.servType = rows.text(u"ServType"_s);
        // The mark is trimmed so that a blank-padded column reads as empty, which the kitchen
        // ticket relies on to tell a first print from a reprint.
        item.kpMark = rows.text(u"KPMark"_s).trimmed();
        item.orderUserID = rows.text(u"OrderUserID"_s);
        item.delMark = rows.text(u"DelMark"_s);
        items.append(item);
    }
    if (!rows.ok()) return rows.error();
    rows.close();
    return items;
}

void placeRequestRowsLast(QList<OrderItem>& items, const RequestRows& request) {
    if (!request) return;
    // The partition is stable, so both groups keep their order. For example, with rows RNo 5
    // (requested), 6, 7 (requested) and 8, the order becomes 6, 8, 5, 7.
    std::stable_partition(items.begin(), items.end(),
                          [&](const OrderItem& item) { return !request->contains(item.rno); });
}

} // namespace tcpsrv
