/*
 * Inserts one pending-order header record as a PO_H row through the shared insert helper. The
 * record's RNo receives the identity the database assigns.
 */
#include "orders/fdPO_H.h"

#include "orders/RecordWriter.h"

namespace tcpsrv {

Expected<void> ADD_PO_H(fdPO_H& r, DbConnection& connection) {
    // The column list is written inline. RNo, FileDate and UpdDate are absent from it, so values a
    // caller puts there are never written; unlike ORDERI, UpdDate is not even sent as Null.
    // OrderDate and ShipDate go as dates, and MiscAmt, Amt and PayedAmt go as numbers. Discount
    // and ShipTime go as text, so the writer converts them as strings whatever their QVariant
    // type.
    return insertAndReadIdentity(QStringLiteral("ADD_PO_H"), connection, QStringLiteral("PO_H"),
                                 {
                                     {"SourceID", ColumnKind::Text, r.SourceID},
                                     {"OrderType", ColumnKind::Text, r.OrderType},
                                     {"OrderNo", ColumnKind::Text, r.OrderNo},
                                     {"OrderDate", ColumnKind::Date, r.OrderDate},
                                     {"AreaCode", ColumnKind::Text, r.AreaCode},
                                     {"CustName", ColumnKind::Text, r.CustName},
                                     {"VIPNo", ColumnKind::Text, r.VIPNo},
                                     {"Addr", ColumnKind::Text, r.Addr},
                                     {"TEL1", ColumnKind::Text, r.TEL1},
                                     {"TEL2", ColumnKind::Text, r.TEL2},
                                     {"UBNo", ColumnKind::Text, r.UBNo},
                                     {"INVCustName", ColumnKind::Text, r.INVCustName},
                                     {"INVType", ColumnKind::Text, r.INVType},
                                     {"PayType", ColumnKind::Text, r.PayType},
                                     {"ShipDate", ColumnKind::Date, r.ShipDate},
                                     {"ShipTime", ColumnKind::Text, r.ShipTime},
                                     {"ShipCustName", ColumnKind::Text, r.ShipCustName},
                                     {"ShipAddr", ColumnKind::Text, r.ShipAddr},
                                     {"ShipTerm", ColumnKind::Text, r.ShipTerm},
                                     {"ShipTEL1", ColumnKind::Text, r.ShipTEL1},
                                     {"ShipTEL2", ColumnKind::Text, r.ShipTEL2},
                                     {"Discount", ColumnKind::Text, r.Discount},
                                     {"MiscAmt", ColumnKind::Number, r.MiscAmt},
                                     {"Amt", ColumnKind::Number, r.Amt},
                                     {"Remark", ColumnKind::Text, r.Remark},
                                     {"INVMark", ColumnKind::Text, r.INVMark},
                                     {"PayedAmt", ColumnKind::Number, r.PayedAmt},
                                     {"ClearMark", ColumnKind::Text, r.ClearMark},
                                     {"Status", ColumnKind::Text, r.Status},
                                     {"POSID", ColumnKind::Text, r.POSID},
                                     {"UserID", ColumnKind::Text, r.UserID},
                                     {"UpdUserID", ColumnKind::Text, r.UpdUserID},
                                     {"StoreID", ColumnKind::Text, r.StoreID},
                                 },
                                 r.RNo);
}

} // namespace tcpsrv
