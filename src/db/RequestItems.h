#pragma once

#include "db/SqlArgs.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tcpsrv {

// The ORDERI rows that one order request stored: the range of their RNo
// (the identity grows with every insert, and one request inserts its items
// one after the other in its own transaction). Requests for one order in
// the same second share their OrderTime; the range tells them apart. Used
// beside the submission's own conditions (order, OrderTime, kitchen port),
// so a row another program inserted in between is still left out unless
// it belongs to the same submission.
struct RequestItems {
    qint64 first = 0;
    qint64 last = -1; // below first: the request stored no item

    bool isEmpty() const { return last < first; }
    bool contains(qint64 rno) const { return rno >= first && rno <= last; }
    // Takes one more stored row in.
    void add(qint64 rno);
    // "   AND RNo >= first   AND RNo <= last" with the column prefixed
    // ("i." for a joined statement); for an empty request a condition that
    // no row meets.
    QString condition(const QString& prefix = QString()) const;
    // The same with "?" for the bounds, whose arguments are appended to args.
    QString boundCondition(SqlArgs* args, const QString& prefix = QString()) const;
};

// The rows a print of a submission reads: the request's own rows when
// given, else (a return, a reprint) every row of the submission.
using RequestRows = std::optional<RequestItems>;

// The condition to add to a submission's statement: the request's rows, or
// nothing when every row of the submission is meant.
QString requestRowsCondition(const RequestRows& rows, const QString& prefix = QString());
QString requestRowsBoundCondition(const RequestRows& rows, SqlArgs* args, const QString& prefix = QString());

} // namespace tcpsrv
