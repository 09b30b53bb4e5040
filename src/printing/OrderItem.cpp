#include "printing/OrderItem.h"

#include "db/DbResult.h"
#include "printing/PrintQuery.h"

namespace tcpsrv {

QList<OrderItem> readOrderItems(DbResult& rows) {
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
        items.append(item);
    }
    rows.close();
    return items;
}

} // namespace tcpsrv
