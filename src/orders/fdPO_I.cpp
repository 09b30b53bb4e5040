/*
 * Inserts one pending-order item record as a PO_I row and stores the new identity in its RNo.
 */
#include "orders/fdPO_I.h"

#include "orders/RecordWriter.h"

namespace tcpsrv {

Expected<void> ADD_PO_I(fdPO_I& r, DbConnection& connection) {
    // RNo, FileDate and UpdDate are not listed, so they are never written. OrderDate and ShipDate
    // are dates; ListNo, TypeNo, Price, Qty and Amt are numbers; all other columns are text.
    return insertAndReadIdentity(
        QStringLiteral("ADD_PO_I"), connection, QStringLiteral("PO_I"),
        {
            {"SourceID", ColumnKind::Text, r.SourceID},   {"OrderType", ColumnKind::Text, r.OrderType},
            {"OrderNo", ColumnKind::Text, r.OrderNo},     {"OrderDate", ColumnKind::Date, r.OrderDate},
            {"AreaCode", ColumnKind::Text, r.AreaCode},   {"ShipDate", ColumnKind::Date, r.ShipDate},
            {"ShipTime", ColumnKind::Text, r.ShipTime},   {"PayType", ColumnKind::Text, r.PayType},
            {"ListNo", ColumnKind::Number, r.ListNo},     {"TypeNo", ColumnKind::Number, r.TypeNo},
            {"TypeName", ColumnKind::Text, r.TypeName},   {"ItemName", ColumnKind::Text, r.ItemName},
            {"Price", ColumnKind::Number, r.Price},       {"PriceType", ColumnKind::Text, r.PriceType},
            {"PriceCap", ColumnKind::Text, r.PriceCap},   {"Qty", ColumnKind::Number, r.Qty},
            {"Amt", ColumnKind::Number, r.Amt},           {"KPType", ColumnKind::Text, r.KPType},
            {"ItemType", ColumnKind::Text, r.ItemType},   {"ItemCode", ColumnKind::Text, r.ItemCode},
            {"DelMark", ColumnKind::Text, r.DelMark},     {"Remark", ColumnKind::Text, r.Remark},
            {"POSID", ColumnKind::Text, r.POSID},         {"UserID", ColumnKind::Text, r.UserID},
            {"UpdUserID", ColumnKind::Text, r.UpdUserID}, {"StoreID", ColumnKind::Text, r.StoreID},
        },
        r.RNo);
}

} // namespace tcpsrv
