#pragma once

#include "base/Expected.h"
#include "db/SqlArgs.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tcpsrv {

class DbConnection;

// An RTNODR request: four tab-separated fields, RNo of the ordered row,
// quantity, user id, remark (empty keeps the item's remark). rno is the
// row's number as SQL text (a plain number).
struct ReturnRequest {
    QString rno;
    double quantity = 0;
    QString userID;
    QString remark;
};

// Splits the request; fails with the reason when it has fewer than four fields.
Expected<ReturnRequest> parseReturnRequest(const QString& data);

// The new return line: its order and submission time, the batch that is printed.
struct ReturnedLine {
    QString orderPID;
    QString orderTime;
    qint64 rno = 0;
};

// Takes back a quantity of one ordered item, inside the connection's open
// transaction: the running total of returned quantity on the ordered row
// (its UpdDate set once a single return covers its quantity), a negative
// return line on the same order, and the order amount recomputed from its
// open items. The request is four tab-separated fields: RNo of the ordered
// row, quantity, user id, remark (empty keeps the item's remark). The new
// line, or none when the ordered row is not there (nothing changed), or the
// failure (labelled when a record writer failed).
class ItemReturn {
public:
    explicit ItemReturn(DbConnection& db) : db_(db) {}

    Expected<std::optional<ReturnedLine>> run(const QString& data, const QDateTime& now);

private:
    Expected<void> execute(const QString& sql, const SqlArgs& args);

    DbConnection& db_;
};

} // namespace tcpsrv
