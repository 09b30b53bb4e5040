#include "printing/forms/PrintQuery.h"

#include "base/UserSettings.h"
#include "db/DbConnection.h"
#include "db/Parameters.h"
#include "db/SqlLiterals.h"
#include "logs/ActivityTrace.h"
#include "text/DateDisplay.h"
#include "text/NumericText.h"

namespace tcpsrv {

Expected<DbResult> queryRows(DbConnection& db, const QString& sql) {
    DbResult rows = db.execute(sql);
    if (!rows.ok()) return rows.error();
    return rows;
}

Expected<DbResult> readOrderHeader(DbConnection& db, const QString& orderPID, const QString& selection,
                                   const QString& label) {
    Expected<DbResult> row =
        queryRows(db, QStringLiteral(" SELECT *") + QStringLiteral(" From ORDERH") +
                          QStringLiteral(" Where OrderPID = ") + QuotStr(orderPID) + selection);
    if (!row) return row.error().by(label);
    if (row->next()) return row;
    if (!row->ok()) return row->error().by(label);
    return printerMessage(label, QStringLiteral("無法讀取點單資料"));
}

Expected<QString> joinedTablesText(DbConnection& db, const QString& tblName, const QString& selection) {
    Expected<DbResult> rows = queryRows(
        db, QStringLiteral("SELECT TblName, OrderPID, OrderAmt ") + QStringLiteral(" From OrderH ") +
                selection + QStringLiteral("   AND Remark = ") + QuotStr(QStringLiteral("同:") + tblName) +
                QStringLiteral(" order by areano , tblno "));
    if (!rows) return rows.error();
    QString text;
    while (rows->next())
        text += QStringLiteral(" /") + rows->text(QStringLiteral("TblName"));
    if (!rows->ok()) return rows->error();
    rows->close();
    return text;
}

Expected<std::optional<PackAddress>> findDeliveryCustomer(DbConnection& db, const QString& tblName) {
    Expected<DbResult> row = queryRows(db, QStringLiteral("Select Tel1 , BillAddr1 , BillAddr2 From Cust ") +
                                               QStringLiteral(" Where CustName = ") + QuotStr(tblName));
    if (!row) return row.error();
    std::optional<PackAddress> address;
    if (row->next())
        address = PackAddress{tblName, row->text(QStringLiteral("Tel1")),
                              row->text(QStringLiteral("BillAddr1")), row->text(QStringLiteral("BillAddr2"))};
    if (!row->ok()) return row->error();
    row->close();
    return address;
}

double numberField(const DbResult& row, const QString& name) {
    const QVariant value = row.value(name);
    if (value.isNull()) return 0;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? number : numericValue(value.toString());
}

QString dateFieldText(const DbResult& row, const QString& name) {
    const QDateTime when = dateTimeOfValue(row.value(name));
    if (!when.isValid()) return row.text(name);
    return when.toString(when.time() == QTime(0, 0) ? QStringLiteral("yyyy/MM/dd")
                                                    : QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString upperParam(DbConnection& db, const QString& paramID, const QString& fallback) {
    QString value;
    return getParamValue(db, paramID, value) ? value.toUpper() : fallback;
}

QString kpSetting(const QString& key) {
    return GetUserSetting(QStringLiteral("ZE3"), QStringLiteral("KP"), key);
}

bool kpSwitchOn(const QString& key) {
    return kpSetting(key) == QLatin1String("Y");
}

OpError printerMessage(const QString& label, const QString& text) {
    WriteFGLog(QStringLiteral("PRINT"), text);
    return OpError{0, text, label};
}

Expected<QList<OrderItem>> readOrderItems(DbResult& rows) {
    QList<OrderItem> items;
    while (rows.next()) {
        OrderItem item;
        item.orderPID = rows.text(QStringLiteral("OrderPID"));
        item.orderTime = rows.text(QStringLiteral("OrderTime"));
        item.listNo = numberField(rows, QStringLiteral("ListNo"));
        item.itemName = rows.text(QStringLiteral("ItemName"));
        item.itemType = rows.text(QStringLiteral("ItemType"));
        item.priceCap = rows.text(QStringLiteral("PriceCap"));
        item.qty = numberField(rows, QStringLiteral("Qty"));
        item.amt = numberField(rows, QStringLiteral("Amt"));
        item.remark = rows.text(QStringLiteral("Remark"));
        item.servType = rows.text(QStringLiteral("ServType"));
        item.kpMark = rows.text(QStringLiteral("KPMark")).trimmed();
        item.orderUserID = rows.text(QStringLiteral("OrderUserID"));
        item.delMark = rows.text(QStringLiteral("DelMark"));
        items.append(item);
    }
    if (!rows.ok()) return rows.error();
    rows.close();
    return items;
}

} // namespace tcpsrv
