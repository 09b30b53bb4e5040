#pragma once

#include "orders/OrderStore.h"

#include <QDateTime>
#include <QString>

namespace tcpsrv {

class DbConnection;

// The new return line: its order and submission time, the batch that is printed.
struct ReturnedLine {
    QString orderPID;
    QString orderTime;
    qint64 rno = 0;
};

enum class ReturnOutcome { Returned, ItemNotFound, Failed };

// Takes back a quantity of one ordered item, inside the connection's open
// transaction: the running total of returned quantity on the ordered row
// (its UpdDate set once a single return covers its quantity), a negative
// return line on the same order, and the order amount recomputed from its
// open items. The request is four tab-separated fields: RNo of the ordered
// row, quantity, user id, remark (empty keeps the item's remark).
class ItemReturn {
public:
    explicit ItemReturn(DbConnection& db) : db_(db) {}

    ReturnOutcome run(const QString& data, const QDateTime& now, ReturnedLine& line, StoreFailure& failure);

private:
    bool execute(const QString& sql, StoreFailure& failure);

    DbConnection& db_;
};

} // namespace tcpsrv
