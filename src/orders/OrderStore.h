#pragma once

#include "base/ErrorRecord.h"

#include <QDate>
#include <QString>

namespace tcpsrv {

class DbConnection;
struct OrderSubmission;

// Where a stored submission went.
struct StoredOrder {
    QString orderPID;
    qint64 rno = 0; // the header row
    qint64 tblSeq = 0;
    QString orderTime; // "hh:mm:ss", shared by every item of the submission
    bool newOrder = false;
    int itemsStored = 0;
};

// Why storing stopped. logged: the failing operation wrote its own error
// entry (a record writer, the numbering), so the caller writes none.
struct StoreFailure {
    OpError error;
    bool logged = false;
};

// Stores one submission inside the connection's open transaction: finds the
// table's open order of the business day (adding the request's amount to
// it) or opens a new one with the next free table sequence (counting it in
// TBLINFO, where a table without a row is no error), then inserts the items.
// Commits nothing; on failure the caller rolls the transaction back.
class OrderStore {
public:
    OrderStore(DbConnection& db, const QDate& businessDate, const QString& storeID)
        : db_(db), businessDate_(businessDate), storeID_(storeID) {}

    bool store(const OrderSubmission& submission, StoredOrder& stored, StoreFailure& failure);

private:
    bool findOpenOrder(const OrderSubmission& submission, StoredOrder& stored, bool& found, StoreFailure& failure);
    bool openNewOrder(const OrderSubmission& submission, StoredOrder& stored, StoreFailure& failure);
    bool freeSequence(const OrderSubmission& submission, StoredOrder& stored, StoreFailure& failure);
    bool storeItems(const OrderSubmission& submission, StoredOrder& stored, StoreFailure& failure);
    bool run(const QString& sql, StoreFailure& failure);
    QString dateLiteral() const;

    DbConnection& db_;
    QDate businessDate_;
    QString storeID_;
};

} // namespace tcpsrv
