/*
 * Writes one ORDERH record as a new row through insertAndReadIdentity and stores the new row's
 * identity in the record's RNo.
 */
#include "orders/fdORDERH.h"

#include "orders/RecordWriter.h"

namespace tcpsrv {

Expected<void> ADD_ORDERH(fdORDERH& r, DbConnection& connection) {
    // Each column's kind decides how its QVariant is written. Date columns give NULL when empty,
    // as for a new order's OPDate. Number columns give 0 when empty or non-numeric. Text columns
    // give '' when empty. RNo, FileDate and UpdDate are not listed: FileDate is always added from
    // the server date, and RNo receives the identity. The columns go into the SQL in this order.
    return insertAndReadIdentity(QStringLiteral("ADD_ORDERH"), connection, QStringLiteral("ORDERH"),
                                 {
                                     {"OPDate", ColumnKind::Date, r.OPDate},
                                     {"OrderPID", ColumnKind::Text, r.OrderPID},
                                     {"OrderDate", ColumnKind::Date, r.OrderDate},
                                     {"AreaNo", ColumnKind::Number, r.AreaNo},
                                     {"TblNo", ColumnKind::Number, r.TblNo},
                                     {"TblName", ColumnKind::Text, r.TblName},
                                     {"TblSeq", ColumnKind::Number, r.TblSeq},
                                     {"OrderAmt", ColumnKind::Number, r.OrderAmt},
                                     {"CheckNo", ColumnKind::Text, r.CheckNo},
                                     {"BillTime", ColumnKind::Text, r.BillTime},
                                     {"CustTotal", ColumnKind::Number, r.CustTotal},
                                     {"CustCount01", ColumnKind::Text, r.CustCount01},
                                     {"CustCount02", ColumnKind::Text, r.CustCount02},
                                     {"CustCount03", ColumnKind::Text, r.CustCount03},
                                     {"CustCount04", ColumnKind::Text, r.CustCount04},
                                     {"ServID", ColumnKind::Text, r.ServID},
                                     {"UserID", ColumnKind::Text, r.UserID},
                                     {"Remark", ColumnKind::Text, r.Remark},
                                     {"POSID", ColumnKind::Text, r.POSID},
                                     {"StoreID", ColumnKind::Text, r.StoreID},
                                 },
                                 r.RNo);
}

} // namespace tcpsrv
