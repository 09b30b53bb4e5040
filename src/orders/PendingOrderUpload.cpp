/*
 * Parses an UPDPOD request and replaces any earlier upload of the same pending order. run builds
 * the order number from the shipping date, source id and serial, and deletes that number's rows
 * from po_h and po_i. It then inserts one header and one item row per item record. Item rows are
 * filled in one reused record, so the fields set once before the loop hold for every row.
 * Everything runs inside the caller's transaction, and the first failure stops the upload.
 */
#include "orders/PendingOrderUpload.h"

#include "db/DbConnection.h"
#include "db/SqlArgs.h"
#include "logs/StatusLine.h"
#include "orders/fdPO_H.h"
#include "orders/fdPO_I.h"
#include "text/DateDisplay.h"
#include "text/NumberFormat.h"
#include "text/NumericText.h"

namespace tcpsrv {

QString PendingOrderUpload::orderNumber(const QDate& shipDate, const QString& sourceID,
                                        const QString& serial) {
    // An invalid ship date gives an empty "yyMMdd" part, so the number then starts with "S".
    return shipDate.toString(QStringLiteral("yyMMdd")) + QLatin1Char('S') + sourceID + serial;
}

Expected<PendingOrder> parsePendingOrder(const QString& data) {
    const QStringList records = data.split(QLatin1Char(';'));
    const QStringList h = records.first().split(QLatin1Char('\t'));
    if (h.size() < 3)
        return OpError{ErrNo::InvalidCall,
                       QStringLiteral("pending order header has %1 fields, 3 needed").arg(h.size())};
    PendingOrder order{h[0], h[1], h[2], {}};
    // Record 0 is the header, so item records start at index 1.
    for (qsizetype i = 1; i < records.size(); ++i) {
        // Only a truly empty record is skipped; one of spaces is split and must still have nine
        // fields.
        if (records[i].isEmpty()) continue;
        const QStringList f = records[i].split(QLatin1Char('\t'));
        if (f.size() < 9)
            return OpError{
                ErrNo::InvalidCall,
                QStringLiteral("pending order item %1 has %2 fields, 9 needed").arg(i).arg(f.size())};
        order.items.append(f);
    }
    return order;
}

Expected<int> PendingOrderUpload::run(const QString& data, QString& failureText) {
    failureText.clear();
    const Expected<PendingOrder> request = parsePendingOrder(data);
    if (!request) return request.error();
    const PendingOrder& order = *request;
    const QDate shipDate = dateOfValue(order.shipDate); // not a date: stored as NULL
    const QString number = orderNumber(shipDate, order.sourceID, order.serial);

    // Both tables are cleared for the number, so a re-upload replaces the earlier header and items
    // rather than adding to them.
    for (const char* table : {"po_h", "po_i"}) {
        const DbResult deleted =
            db_.executeBound(QStringLiteral("Delete from ") + QLatin1String(table) + QStringLiteral(" ") +
                                 QStringLiteral(" Where OrderNo = ?"),
                             {sqlText(number)});
        if (!deleted.ok()) return deleted.error();
    }

    fdPO_H header;
    header.SourceID = order.sourceID;
    header.OrderType = QStringLiteral("1");
    header.OrderNo = number;
    header.OrderDate = today_;
    header.ShipDate = shipDate;
    // The header's amounts start at zero; nothing here sums the items into them.
    header.MiscAmt = 0;
    header.Amt = 0;
    header.PayedAmt = 0;
    header.POSID = posID_;
    // StoreID takes the source id, not the server's own store.
    header.StoreID = order.sourceID;
    if (Expected<void> added = ADD_PO_H(header, db_); !added) {
        failureText = QStringLiteral("無法新增訂單主檔");
        return added.error();
    }

    fdPO_I item;
    item.SourceID = order.sourceID;
    item.OrderType = QStringLiteral("1");
    item.OrderNo = number;
    item.OrderDate = today_;
    item.ShipDate = shipDate;
    item.POSID = posID_;
    item.StoreID = order.sourceID;
    item.Price = 0;
    item.ListNo = 0;
    item.Amt = 0;
    int listNo = 0;
    int itemsStored = 0;
    for (const QStringList& f : order.items) {
        item.TypeNo = f[0];
        item.TypeName = f[1];
        item.ItemName = f[2];
        item.Qty = f[3];
        item.PriceCap = f[4];
        item.Price = f[5];
        item.KPType = f[6];
        item.ItemType = f[7];
        item.ItemCode = f[8];
        // ListNo counts the stored items from 1; empty records were already dropped at parse, so
        // there are no gaps.
        item.ListNo = ++listNo;
        // Amt is price times quantity: f[5] "12.5" and f[3] "4" give the text of 50.
        item.Amt = plainNumberText(numericValue(f[5]) * numericValue(f[3]));
        if (Expected<void> added = ADD_PO_I(item, db_); !added) {
            DispElaMsg(QStringLiteral("無法新增訂單明細"));
            return added.error();
        }
        ++itemsStored;
    }
    // The count equals order.items.size() when every insert succeeded.
    return itemsStored;
}

} // namespace tcpsrv
