#pragma once

#include "db/RequestItems.h"
#include "printing/escpos/OrderItem.h"

#include <QList>
#include <QString>

namespace tcpsrv {

class EscPosWriter;

// The order header as the slip prints it.
struct OrderSlipHeader {
    QString tblName;
    QString tblSeq;
    QString custTotal;
    double tblNo = 0;
    double areaNo = 0;
    QString remarkLine; // the "桌數:" remark with its joined tables, else empty
    QString orderDate;  // as printed in the last line
};

// How this print of the slip is made.
struct OrderSlipOptions {
    QString orderTime;       // the submission printed; empty for a reprint of the whole order
    QString orderUserID;     // of the first item row
    bool noSeqNo = false;    // "chkNoSeqNo": no table sequence, no time
    bool printTotal = false; // "chkPrintOrderTotal"
    bool listAll = false;    // every submission, the current one below a tilde line
    // The rows of the request printed: the current submission starts at the
    // first of them (absent: at the first row of its order time).
    RequestRows requestItems;
    bool noAmounts = false; // PrintOrderNoAmt
    bool takeOutNS = false; // take-away amounts are exempt from service charge
};

// True for an order of the take-away counter: table 0 or area 90 and above.
bool isTakeAwayOrder(double tblNo, double areaNo);

// 10 % service charge on the chargeable amount, rounded half up (also below zero).
double serviceCharge(double chargeable);

// The whole order slip after the job start: title, staff and guests, the
// item lines (text in 30 bytes, the amount in 7), totals, date; feed 4 and cut.
void writeOrderSlip(EscPosWriter& out, const OrderSlipHeader& header, const QList<OrderItem>& items,
                    const OrderSlipOptions& options);

} // namespace tcpsrv
