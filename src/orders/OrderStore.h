#pragma once

#include "base/Expected.h"
#include "db/DbConnection.h"
#include "db/RequestItems.h"
#include "db/SqlArgs.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace tcpsrv {

struct OrderSubmission;

// Where a stored submission went.
struct StoredOrder {
    QString orderPID;
    qint64 rno = 0; // the header row
    qint64 tblSeq = 0;
    QString orderTime; // "hh:mm:ss", shared by every item of the submission
    bool newOrder = false;
    int itemsStored = 0;
    // The item rows this request stored (empty when it stored none): its
    // tickets read these, not every item sharing its submission second.
    RequestItems items;
};

// The first key of the lock an order takes on its table on PostgreSQL
// (pg_advisory_xact_lock(kTableOrderLockKey, tableLockKey(name))): "ORDH".
inline constexpr qint32 kTableOrderLockKey = 0x4F524448;

// The second key: the 32-bit FNV-1a hash of the UTF-8 bytes of the table
// name, blanks trimmed and upper-cased, as a signed 32-bit number.
qint32 tableLockKey(const QString& tblName);

// Stores one submission inside the connection's open transaction: first
// takes the table's lock for the rest of the transaction, so two servers on
// one database never both find the table without an open order and each
// open one (PostgreSQL: an advisory lock; SQL Server: an application lock
// "tcpsrv-table:" + the name as for the hash; SQLite's writers already take
// turns). Then finds the table's open order of the business day (adding the request's amount to
// it) or opens a new one with the next free table sequence (counting it in
// TBLINFO, where a table without a row is no error), then inserts the items.
// Commits nothing; on failure the caller rolls the transaction back. A
// failure carries the label of the routine that failed (a record writer,
// the numbering) or none, when a statement of the store itself failed.
class OrderStore {
public:
    OrderStore(DbConnection& db, const QDate& businessDate, const QString& storeID)
        : db_(db), businessDate_(businessDate), storeID_(storeID) {}

    Expected<StoredOrder> store(const OrderSubmission& submission);

private:
    // The lock as a statement of a batch, where it is one (PostgreSQL).
    std::optional<BoundStatement> lockStatement(const QString& tblName) const;
    Expected<void> lockTable(const QString& tblName);
    // Takes the table's lock, then its open order into stored; false when
    // it has none.
    Expected<bool> lockAndFindOpenOrder(const OrderSubmission& submission, StoredOrder& stored);
    Expected<void> openNewOrder(const OrderSubmission& submission, StoredOrder& stored);
    Expected<void> freeSequence(const OrderSubmission& submission, StoredOrder& stored);
    // Inserts the items, after the statements before (in one batch).
    Expected<void> storeItems(const OrderSubmission& submission, StoredOrder& stored,
                              const QList<BoundStatement>& before);

    DbConnection& db_;
    QDate businessDate_;
    QString storeID_;
};

} // namespace tcpsrv
