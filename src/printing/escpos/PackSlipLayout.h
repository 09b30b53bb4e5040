#pragma once

#include "printing/escpos/OrderItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace tcpsrv {

class EscPosWriter;

// One line of the per-kitchen-type summary: the type's description and its portions.
struct PackKitchenSum {
    QString description;
    double qty = 0;
};

// The customer block of a delivery order.
struct PackAddress {
    QString name;
    QString telephone;
    QString address1;
    QString address2;
};

struct PackSlipContent {
    QString tblName;
    QString tblSeq;
    QString orderTime;
    QList<OrderItem> items;
    std::optional<QList<PackKitchenSum>>
        kitchenSums;                    // set: summary per kitchen type instead of the count line
    bool printTotal = false;            // "chkPrintOrderTotal"
    std::optional<PackAddress> address; // delivery orders only
};

// The blank address form printed when a delivery customer is not on file.
PackAddress blankPackAddress();

// The whole pack slip, job start included; feed 4 and cut.
void writePackSlip(EscPosWriter& out, const PackSlipContent& slip);

} // namespace tcpsrv
