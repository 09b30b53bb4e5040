#pragma once

#include <QList>
#include <QString>

namespace tcpsrv {

// One row of the order items as tickets and slips print it.
struct OrderItem {
    qint64 rno = 0;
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
    QString delMark; // "F" with no amount: on the house

    // Given on the house: marked "F" (any case) and charged nothing.
    bool isComplimentary() const { return delMark.toUpper() == QLatin1String("F") && amt == 0; }
};

// How an item row is named on raw tickets and slips: set components and
// add-ons are indented or bracketed by their ItemType, and the price caption
// (the price variant, such as a size) follows after a "-".

// Kitchen tickets: "S2"/"SX" " -name", "A1"/"T1"/"AN"/"TN" " (name) ".
QString kitchenItemName(const QString& itemName, const QString& itemType, const QString& priceCap);

// Order and pack slips: "S2"/"SX" " -name", "A1"/"AN"/"T1"/"TN" " (name)".
QString slipItemName(const QString& itemName, const QString& itemType, const QString& priceCap);

// Pack slip: whether the row's quantity adds to the portion sum ("S1", "SN",
// "T1" and "TN" rows are counted as items but not as portions).
bool packQuantityCounts(const QString& itemType);

// Order slip: item types whose amount never carries a service charge.
bool itemTypeExemptFromService(const QString& itemType);

} // namespace tcpsrv
