#pragma once

#include "base/Expected.h"

#include <QString>
#include <QStringList>

namespace tcpsrv {

// The header record of an order request (record 0), as sent: numbers are
// read by their numeric value when written, empty giving 0.
struct OrderHeaderFields {
    QString areaNo;
    QString tblNo;
    QString tblName;
    QString custTotal;
    QString amount; // the amount of this request's items
    QString userID;
    QString posID;
};

// One ORDERB request: records separated by ";", fields by tabs.
struct OrderSubmission {
    OrderHeaderFields header;
    // The records after the header, in order: the record at index i gets
    // ListNo i + 1, so an empty record still uses up its position.
    QStringList items;
};

inline constexpr int kOrderHeaderFields = 7;
inline constexpr int kOrderItemFields = 15;

// Splits the request. Fails with the reason when the header has fewer than
// seven fields or a non-empty item record fewer than fifteen: such a
// request is refused whole.
Expected<OrderSubmission> parseOrderSubmission(const QString& data);

// An item record that is skipped: empty once blanks (spaces) are trimmed;
// tabs are field separators, so a record of tabs is no empty record.
bool isEmptyOrderRecord(const QString& record);

// The table's numbering code: area and table number, each at least two
// digits (area 3, table 5 gives 0305; area 12, table 105 gives 12105).
QString tableNumberingCode(const QString& areaNo, const QString& tblNo);

} // namespace tcpsrv
