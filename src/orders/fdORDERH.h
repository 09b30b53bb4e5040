#pragma once

#include "base/Expected.h"

#include <QVariant>

namespace tcpsrv {

class DbConnection;

// One ORDERH row (order header). Each field holds any value (text, number, date or
// nothing); the writer converts it as its column needs. A caller may reuse the
// record: fields it does not set keep their values. FileDate and UpdDate are
// never read: the database server's clock sets FileDate.
struct fdORDERH {
    QVariant RNo;
    QVariant OPDate;
    QVariant OrderPID;
    QVariant OrderDate;
    QVariant AreaNo;
    QVariant TblNo;
    QVariant TblName;
    QVariant TblSeq;
    QVariant OrderAmt;
    QVariant CheckNo;
    QVariant BillTime;
    QVariant CustTotal;
    QVariant CustCount01;
    QVariant CustCount02;
    QVariant CustCount03;
    QVariant CustCount04;
    QVariant ServID;
    QVariant UserID;
    QVariant Remark;
    QVariant POSID;
    QVariant StoreID;
    QVariant FileDate;
    QVariant UpdDate;
};

// Inserts the record as a new ORDERH row on the connection and sets RNo to
// the new identity. A failure comes back under "ADD_ORDERH"; RNo is then not
// set. Never commits or rolls back: the caller's transaction does.
Expected<void> ADD_ORDERH(fdORDERH& record, DbConnection& connection);

} // namespace tcpsrv
