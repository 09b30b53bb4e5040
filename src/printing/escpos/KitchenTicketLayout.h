#pragma once

#include "printing/escpos/OrderItem.h"

#include <QList>
#include <QString>

namespace tcpsrv {

class EscPosWriter;

// Everything a kitchen ticket prints besides its items.
struct KitchenTicketHeader {
    QString orderPID;
    QString orderTime;    // the submission's order time; hh:mm is printed
    QString servID;       // the staff member who took the order
    QString slipNoText;   // "PK出菜單-0012", "PK補印單-0012"
    QString businessDate; // "YYYY/MM/DD" or empty
};

// The list ticket: every item of the submission for the kitchen port, then
// the count and the business date; feed 5 and cut.
void writeKitchenList(EscPosWriter& out, const KitchenTicketHeader& header, const QList<OrderItem>& items);

// One per-item ticket: item n (from 1) of the submission in big print, the
// print time given as "hh:mm:ss"; feed 5 and cut.
void writeKitchenItemTicket(EscPosWriter& out, const KitchenTicketHeader& header, const OrderItem& item,
                            int n, const QString& printedAt);

// The big-print item text of a per-item ticket: name and quantity, or for a
// returned item (negative quantity) "[退] " + name + " " + qty + "份!".
QString kitchenItemTicketText(const OrderItem& item);

} // namespace tcpsrv
