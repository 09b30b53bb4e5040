#pragma once

#include "base/Expected.h"

#include <QVariant>

namespace tcpsrv {

class DbConnection;

// One PO_H row (pending order header). Each field holds any value (text, number, date or
// nothing); the writer converts it as its column needs. A caller may reuse the
// record: fields it does not set keep their values. FileDate and UpdDate are
// never read: the database server's clock sets FileDate.
struct fdPO_H {
    QVariant RNo;
    QVariant SourceID;
    QVariant OrderType;
    QVariant OrderNo;
    QVariant OrderDate;
    QVariant AreaCode;
    QVariant CustName;
    QVariant VIPNo;
    QVariant Addr;
    QVariant TEL1;
    QVariant TEL2;
    QVariant UBNo;
    QVariant INVCustName;
    QVariant INVType;
    QVariant PayType;
    QVariant ShipDate;
    QVariant ShipTime;
    QVariant ShipCustName;
    QVariant ShipAddr;
    QVariant ShipTerm;
    QVariant ShipTEL1;
    QVariant ShipTEL2;
    QVariant Discount;
    QVariant MiscAmt;
    QVariant Amt;
    QVariant Remark;
    QVariant INVMark;
    QVariant PayedAmt;
    QVariant ClearMark;
    QVariant Status;
    QVariant POSID;
    QVariant UserID;
    QVariant UpdUserID;
    QVariant StoreID;
    QVariant FileDate;
    QVariant UpdDate;
};

// Inserts the record as a new PO_H row on the connection and sets RNo to
// the new identity. A failure comes back under "ADD_PO_H"; RNo is then not
// set. Never commits or rolls back: the caller's transaction does.
Expected<void> ADD_PO_H(fdPO_H& record, DbConnection& connection);

} // namespace tcpsrv
