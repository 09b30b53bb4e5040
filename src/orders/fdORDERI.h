#pragma once

#include "base/Expected.h"
#include "db/DbConnection.h"

#include <QList>
#include <QVariant>

namespace tcpsrv {

// One ORDERI row (order item). Each field holds any value (text, number, date or
// nothing); the writer converts it as its column needs. A caller may reuse the
// record: fields it does not set keep their values. FileDate and UpdDate are
// never read: the database server's clock sets FileDate.
struct fdORDERI {
    QVariant RNo;
    QVariant OPDate;
    QVariant OrderPID;
    QVariant OrderDate;
    QVariant OrderTime;
    QVariant TblName;
    QVariant TblSeq;
    QVariant TypeNo;
    QVariant ListNo;
    QVariant ItemName;
    QVariant ItemType;
    QVariant Price;
    QVariant Qty;
    QVariant Amt;
    QVariant PriceType;
    QVariant PriceCap;
    QVariant KPort;
    QVariant POSID;
    QVariant DelMark;
    QVariant KPMark;
    QVariant Remark;
    QVariant FileDate;
    QVariant UpdDate;
    QVariant ItemCode;
    QVariant OrderUserID;
    QVariant RefCheckNo;
    QVariant RefKPType;
    QVariant ServType;
    QVariant KSMark;
};

// Inserts the record as a new ORDERI row on the connection and sets RNo to
// the new identity. A failure comes back under "ADD_ORDERI"; RNo is then not
// set. Never commits or rolls back: the caller's transaction does.
Expected<void> ADD_ORDERI(fdORDERI& record, DbConnection& connection);

// Runs the statements before (whose answers only say they worked), then
// inserts the records in their order as ADD_ORDERI does, each given its
// RNo; on PostgreSQL all in one round trip. A failure leaves RNo unset on
// all; one of a statement before comes back as it is, one of an insert
// under "ADD_ORDERI".
Expected<void> ADD_ORDERIs(QList<fdORDERI>& records, DbConnection& connection,
                           const QList<BoundStatement>& before = {});

} // namespace tcpsrv
