#pragma once

#include "base/Expected.h"

#include <QVariant>

namespace tcpsrv {

class DbConnection;

// One PO_I row (pending order item). Each field holds any value (text, number, date or
// nothing); the writer converts it as its column needs. A caller may reuse the
// record: fields it does not set keep their values. FileDate and UpdDate are
// never read: the database server's clock sets FileDate.
struct fdPO_I {
    QVariant RNo;
    QVariant SourceID;
    QVariant OrderType;
    QVariant OrderNo;
    QVariant OrderDate;
    QVariant AreaCode;
    QVariant ShipDate;
    QVariant ShipTime;
    QVariant PayType;
    QVariant ListNo;
    QVariant TypeNo;
    QVariant TypeName;
    QVariant ItemName;
    QVariant Price;
    QVariant PriceType;
    QVariant PriceCap;
    QVariant Qty;
    QVariant Amt;
    QVariant KPType;
    QVariant ItemType;
    QVariant ItemCode;
    QVariant DelMark;
    QVariant Remark;
    QVariant POSID;
    QVariant UserID;
    QVariant UpdUserID;
    QVariant StoreID;
    QVariant FileDate;
    QVariant UpdDate;
};

// Inserts the record as a new PO_I row on the connection and sets RNo to
// the new identity. A failure comes back under "ADD_PO_I"; RNo is then not
// set. Never commits or rolls back: the caller's transaction does.
Expected<void> ADD_PO_I(fdPO_I& record, DbConnection& connection);

} // namespace tcpsrv
