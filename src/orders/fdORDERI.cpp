/*
 * Turns an order-item record into its ORDERI insert columns and writes one row or a batch of rows.
 * The record's RNo receives the identity the database assigns. columnsOf is the one column list
 * shared by the single and batch paths, so both write the same columns in the same order.
 */
#include "orders/fdORDERI.h"

#include "orders/RecordWriter.h"

namespace tcpsrv {

namespace {

// RNo and FileDate are left out, so the database fills them. UpdDate is always sent as a Null
// column, whatever the record holds. Each ColumnKind tells the writer how to convert that field's
// QVariant.
QList<ColumnValue> columnsOf(const fdORDERI& r) {
    return {
        {"OPDate", ColumnKind::Date, r.OPDate},
        {"OrderPID", ColumnKind::Text, r.OrderPID},
        {"OrderDate", ColumnKind::Date, r.OrderDate},
        {"OrderTime", ColumnKind::Text, r.OrderTime},
        {"TblName", ColumnKind::Text, r.TblName},
        {"TblSeq", ColumnKind::Number, r.TblSeq},
        {"TypeNo", ColumnKind::Number, r.TypeNo},
        {"ListNo", ColumnKind::Number, r.ListNo},
        {"ItemName", ColumnKind::Text, r.ItemName},
        {"ItemType", ColumnKind::Text, r.ItemType},
        {"Price", ColumnKind::Number, r.Price},
        {"Qty", ColumnKind::Number, r.Qty},
        {"Amt", ColumnKind::Number, r.Amt},
        {"PriceType", ColumnKind::Text, r.PriceType},
        {"PriceCap", ColumnKind::Text, r.PriceCap},
        {"KPort", ColumnKind::Text, r.KPort},
        {"POSID", ColumnKind::Text, r.POSID},
        {"DelMark", ColumnKind::Text, r.DelMark},
        {"KPMark", ColumnKind::Text, r.KPMark},
        {"Remark", ColumnKind::Text, r.Remark},
        {"ItemCode", ColumnKind::Text, r.ItemCode},
        {"OrderUserID", ColumnKind::Text, r.OrderUserID},
        {"RefCheckNo", ColumnKind::Text, r.RefCheckNo},
        {"RefKPType", ColumnKind::Text, r.RefKPType},
        {"ServType", ColumnKind::Text, r.ServType},
        {"KSMark", ColumnKind::Text, r.KSMark},
        {"UpdDate", ColumnKind::Null, QVariant()},
    };
}

} // namespace

Expected<void> ADD_ORDERI(fdORDERI& r, DbConnection& connection) {
    // r.RNo is passed by reference as the place where the new identity is stored.
    return insertAndReadIdentity(QStringLiteral("ADD_ORDERI"), connection, QStringLiteral("ORDERI"),
                                 columnsOf(r), r.RNo);
}

Expected<void> ADD_ORDERIs(QList<fdORDERI>& records, DbConnection& connection,
                           const QList<BoundStatement>& before) {
    QList<QList<ColumnValue>> rows;
    rows.reserve(records.size());
    // Rows are built in the records' order, so index i of rnos later belongs to records[i].
    for (const fdORDERI& r : records)
        rows.append(columnsOf(r));
    QList<QVariant> rnos;
    // On failure this returns before any RNo is assigned, so no record in the batch gets an
    // identity.
    if (Expected<void> added = insertAllAndReadIdentities(QStringLiteral("ADD_ORDERI"), connection,
                                                          QStringLiteral("ORDERI"), rows, &rnos, before);
        !added)
        return added;
    // This relies on the helper giving one identity per row after success. For example, 3 records
    // fill rnos[0], rnos[1] and rnos[2] in turn.
    for (qsizetype i = 0; i < records.size(); ++i)
        records[i].RNo = rnos[i];
    return {};
}

} // namespace tcpsrv
