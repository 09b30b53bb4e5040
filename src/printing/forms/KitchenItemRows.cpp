/*
 * Turns the rows of an ORDERI query into KitchenItemRow values and classifies an item by its
 * trimmed type code and its delete mark. readKitchenItemRows reads every numeric column through
 * numberField, so null or non-numeric values become 0. It closes the result only after a clean
 * read; on a read failure it returns the error and leaves the result as it is.
 */
#include "printing/forms/KitchenItemRows.h"

#include "db/DbResult.h"
#include "printing/forms/PrintQuery.h"

namespace tcpsrv {

bool KitchenItemRow::isAddOn() const {
    const QString t = itemType.trimmed();
    return t == u"A1" || t == u"T1" || t == u"AN" || t == u"TN";
}

bool KitchenItemRow::isSetHead() const {
    const QString t = itemType.trimmed();
    return t == u"S1" || t == u"SN";
}

bool KitchenItemRow::isComplimentary() const {
    // Both conditions must hold: a row marked "F" whose amount is 5 is not complimentary, and
    // neither is an unmarked row with amount 0.
    return delMark.trimmed().compare(QLatin1String("F"), Qt::CaseInsensitive) == 0 && amt == 0;
}

Expected<QList<KitchenItemRow>> readKitchenItemRows(DbResult& rows) {
    QList<KitchenItemRow> items;
    while (rows.next()) {
        KitchenItemRow r;
        // RNo is read as a double and then truncated to an integer.
        r.rNo = static_cast<qint64>(numberField(rows, QStringLiteral("RNo")));
        r.orderPID = rows.text(QStringLiteral("OrderPID"));
        r.orderTime = rows.text(QStringLiteral("OrderTime"));
        r.tblName = rows.text(QStringLiteral("TblName"));
        r.listNo = numberField(rows, QStringLiteral("ListNo"));
        r.itemName = rows.text(QStringLiteral("ItemName"));
        // The type is trimmed as it is read, so callers can compare it exactly (for example with
        // "S3"). The is* methods trim it again.
        r.itemType = rows.text(QStringLiteral("ItemType")).trimmed();
        r.qty = numberField(rows, QStringLiteral("Qty"));
        r.price = numberField(rows, QStringLiteral("Price"));
        r.priceCap = rows.text(QStringLiteral("PriceCap"));
        r.amt = numberField(rows, QStringLiteral("Amt"));
        r.remark = rows.text(QStringLiteral("Remark"));
        r.delMark = rows.text(QStringLiteral("DelMark"));
        r.servType = rows.text(QStringLiteral("ServType"));
        r.typeNo = numberField(rows, QStringLiteral("TypeNo"));
        r.refKPType = rows.text(QStringLiteral("RefKPType")).trimmed();
        r.kpMark = rows.text(QStringLiteral("KPMark")).trimmed();
        r.ksMark = rows.text(QStringLiteral("KSMark")).trimmed();
        r.orderUserID = rows.text(QStringLiteral("OrderUserID"));
        items.append(r);
    }
    if (!rows.ok()) return rows.error();
    rows.close();
    return items;
}

} // namespace tcpsrv
