#pragma once

#include "base/Expected.h"

#include <QList>
#include <QString>

namespace tcpsrv {

class DbResult;

// One ORDERI row as the page-printed kitchen ticket and item slips use it.
struct KitchenItemRow {
    qint64 rNo = 0;
    QString orderPID;
    QString orderTime;
    QString tblName;
    double listNo = 0;
    QString itemName;
    QString itemType;
    double qty = 0;
    double price = 0;
    QString priceCap;
    double amt = 0;
    QString remark;
    QString delMark;
    QString servType;
    double typeNo = 0;
    QString refKPType;
    QString kpMark; // blanks trimmed
    QString ksMark; // blanks trimmed
    QString orderUserID;

    // Add-ons ("A1", "T1", "AN", "TN") follow the dish they belong to.
    bool isAddOn() const;
    // Set-meal heads ("S1", "SN") list their add-ons on long slips.
    bool isSetHead() const;
    // DelMark "F" (any case) with no amount: on the house.
    bool isComplimentary() const;
};

// The item rows of one submission, walked back and forth the way the slips
// take in the add-ons that follow a dish.
class KitchenRowSet {
public:
    KitchenRowSet() = default;
    explicit KitchenRowSet(QList<KitchenItemRow> rows) : rows_(std::move(rows)) {}

    bool isEmpty() const { return rows_.isEmpty(); }
    qsizetype count() const { return rows_.size(); }
    bool atEnd() const { return pos_ >= rows_.size(); }
    const KitchenItemRow& current() const { return rows_[pos_]; }
    const KitchenItemRow& first() const { return rows_.first(); }
    qsizetype position() const { return pos_; }
    void moveFirst() { pos_ = 0; }
    void moveNext() { ++pos_; }
    void movePrevious() {
        if (pos_ > 0) --pos_;
    }
    void moveLast() { pos_ = rows_.isEmpty() ? 0 : rows_.size() - 1; }
    const QList<KitchenItemRow>& rows() const { return rows_; }

private:
    QList<KitchenItemRow> rows_;
    qsizetype pos_ = 0;
};

// Reads every row of an item query and closes it; the failure when the
// rows cannot be read. Columns a query does not have read as empty or 0.
Expected<QList<KitchenItemRow>> readKitchenItemRows(DbResult& rows);

} // namespace tcpsrv
