#pragma once

#include "base/Expected.h"
#include "db/DbResult.h"
#include "db/RequestItems.h"
#include "db/SqlArgs.h"
#include "printing/escpos/OrderItem.h"
#include "printing/escpos/PackSlipLayout.h"

#include <QString>

#include <optional>

namespace tcpsrv {

class DbConnection;

// What an entry point of a printer form did: whether it did its work (its
// job stored, or nothing there to print, as the entry point says), and
// every failure it met on the way, in order, each labelled with the entry
// it is written under. The caller's boundary writes them.
struct PrintOutcome {
    bool done = false;
    OpErrors errors;
    // A job the call composed could not be written to the job table: the
    // caller's transaction must not be committed without it.
    bool jobLost = false;
    // Kitchen tickets: the form's ticket number after the call (what
    // KPortSlipNo holds; 0 when numbering failed), and the KPMark the call
    // wrote on the submission's items as it queued the ticket (empty: none).
    qint64 ticketNumber = 0;
    QString itemsMarked;

    explicit operator bool() const { return done; }
};

// Runs a row-returning statement (on the main connection): its rows, or
// the failure.
Expected<DbResult> queryRows(DbConnection& db, const QString& sql);
// The same for a statement with "?" marks and their arguments.
Expected<DbResult> queryBound(DbConnection& db, const QString& sql, const SqlArgs& args);

// The header row of an order, read with " SELECT * From ORDERH Where
// OrderPID = ..." and the selection ("   AND OPDate Is Null" for the open
// order), positioned on its row. None: the failure is the operator's
// message "無法讀取點單資料" (cannot read the order data) under the label.
Expected<DbResult> readOrderHeader(DbConnection& db, const QString& orderPID, const QString& selection,
                                   const QString& label);

// The tables joined to this one (their remark is "同:" + its name), in area
// and table order, as " /T02 /T03"; selection is the WHERE clause of the
// order headers (" WHERE OPDate is NULL " for open orders).
Expected<QString> joinedTablesText(DbConnection& db, const QString& tblName, const QString& selection);

// A delivery customer, looked up by the order's table name as customer
// name; none when the shop has no such customer.
Expected<std::optional<PackAddress>> findDeliveryCustomer(DbConnection& db, const QString& tblName);

// Reads every row of an item query ("SELECT *" from ORDERI) and closes it;
// the failure when the rows cannot be read.
Expected<QList<OrderItem>> readOrderItems(DbResult& rows);

// Every submission of an order listed (FileDate, ListNo): the rows of the
// request being printed go last, in their order, below every earlier row,
// also below those of a request in the same second (their FileDate may be
// equal). Nothing moves when no request is given.
void placeRequestRowsLast(QList<OrderItem>& items, const RequestRows& request);

// Field helpers for the order rows: the numeric value of a field (null and
// non-numeric give 0) and a date field as "YYYY/MM/DD" (other text as is).
double numberField(const DbResult& row, const QString& name);
QString dateFieldText(const DbResult& row, const QString& name);

// A shop parameter upper-cased, or the fallback when it is missing or empty.
QString upperParam(DbConnection& db, const QString& paramID, const QString& fallback);

// A per-user printer setting (application "ZE3", section "KP"); an absent
// key reads empty.
QString kpSetting(const QString& key);
// A per-user printer switch: on only when its setting is exactly "Y".
bool kpSwitchOn(const QString& key);

// A message the receipt printer would put in front of the operator ("port
// cannot be used", "cannot read the order data"). The service never waits
// for anyone: the text goes to the activity grid now and comes back as the
// operation's failure under its label, for its error entry.
OpError printerMessage(const QString& label, const QString& text);

} // namespace tcpsrv
