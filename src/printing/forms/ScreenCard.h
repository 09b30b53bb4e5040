#pragma once

#include "printing/escpos/KitchenTicketLayout.h"
#include "printing/escpos/OrderItem.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace tcpsrv {

// What a kitchen screen shows of a kitchen ticket: the ticket's own
// content, taken from the same header and item rows the raw ticket is
// composed from (not read back from its bytes), kept as JSON beside the
// job:
//   {"order":"A01-3","table":"A01","seq":"3","kport":"PK","title":"出菜單",
//    "number":"0012","time":"12:34","person":"U01","red":false,
//    "items":[{"name":"牛肉麵","qty":2,"size":"大","remark":"少辣","addon":false,"ret":false}]}
// A return line ("ret") has a negative quantity and is shown marked 退.
struct ScreenCardInput {
    KitchenTicketHeader header;
    QString kport;
    QString title;    // "出菜單" or "補印單"
    QString number;   // the ticket number as printed, "0012"
    bool red = false; // the order's area is a red area (TBLAREA Remark "RED")
    QList<OrderItem> items;
};

QJsonObject screenCard(const ScreenCardInput& input);
QString screenCardText(const ScreenCardInput& input);

// The lines of the open cards a return strikes through: for each returned
// item (negative quantity), the first line not struck yet of the oldest
// card that ordered the same dish (name, type and size). cards are the
// JSON texts with their struck lines ("0,3"); the answer is the new struck
// lines of each card, in the same order (unchanged where nothing matched).
QStringList strikeReturnedLines(const QList<QPair<QString, QString>>& cards,
                                const QList<OrderItem>& returned);

} // namespace tcpsrv
