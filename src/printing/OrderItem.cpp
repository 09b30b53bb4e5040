/*
 * Reads ORDERI item rows into OrderItem values and decorates item names for print. It also holds
 * the item-type tests used on tickets and slips.
 */
#include "printing/OrderItem.h"

#include "db/DbResult.h"
#include "printing/PrintQuery.h"

namespace tcpsrv {

// Rows are read until next() stops; every column is taken by name, so column order in the query
// does not matter.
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
        // Only kpMark is trimmed, because it is compared as a ticket number; all other text keeps
        // its blanks.
        item.kpMark = rows.text(QStringLiteral("KPMark")).trimmed();
        item.orderUserID = rows.text(QStringLiteral("OrderUserID"));
        item.delMark = rows.text(QStringLiteral("DelMark"));
        items.append(item);
    }
    // The result is checked after the loop, so items read before a failure are discarded. The rows
    // are closed only on success.
    if (!rows.ok()) return rows.error();
    rows.close();
    return items;
}

namespace {

// Compares the trimmed type exactly and case-sensitively against each code.
bool isOneOf(const QString& itemType, std::initializer_list<const char*> types) {
    const QString t = itemType.trimmed();
    for (const char* candidate : types)
        if (t == QLatin1String(candidate)) return true;
    return false;
}

// Set components are indented, add-ons bracketed; closing is what ends the bracket.
QString decoratedName(const QString& itemName, const QString& itemType, const QString& priceCap,
                      const QString& closing) {
    QString name = itemName;
    if (isOneOf(itemType, {"S2", "SX"}))
        name = QStringLiteral(" -") + itemName;
    else if (isOneOf(itemType, {"A1", "T1", "AN", "TN"}))
        name = QStringLiteral(" (") + itemName + closing;
    return priceCap.isEmpty() ? name : name + QLatin1Char('-') + priceCap;
}

} // namespace

QString kitchenItemName(const QString& itemName, const QString& itemType, const QString& priceCap) {
    return decoratedName(itemName, itemType, priceCap, QStringLiteral(") "));
}

QString slipItemName(const QString& itemName, const QString& itemType, const QString& priceCap) {
    return decoratedName(itemName, itemType, priceCap, QStringLiteral(")"));
}

// This is false only for S1, SN, T1 and TN.
bool packQuantityCounts(const QString& itemType) {
    return !isOneOf(itemType, {"S1", "SN", "T1", "TN"});
}

// Exactly six codes are exempt: NS, NI, SN, SX, AN and TN.
bool itemTypeExemptFromService(const QString& itemType) {
    return isOneOf(itemType, {"NS", "NI", "SN", "SX", "AN", "TN"});
}

} // namespace tcpsrv
