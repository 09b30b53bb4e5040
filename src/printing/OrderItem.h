#pragma once

#include <QList>
#include <QString>

namespace tcpsrv {

class DbResult;

// One row of the order items as tickets and slips print it.
struct OrderItem {
    QString orderPID;
    QString orderTime;
    double listNo = 0;
    QString itemName;
    QString itemType;
    QString priceCap;
    double qty = 0;
    double amt = 0;
    QString remark;
    QString servType;
    QString kpMark; // kitchen ticket number, blanks trimmed
    QString orderUserID;
};

// Reads every row of an item query ("SELECT *" from ORDERI) and closes it.
QList<OrderItem> readOrderItems(DbResult& rows);

} // namespace tcpsrv
