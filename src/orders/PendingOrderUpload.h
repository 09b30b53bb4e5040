#pragma once

#include "base/Expected.h"

#include <QDate>
#include <QString>

namespace tcpsrv {

class DbConnection;

// One uploaded pending (advance or delivery) order, inside the connection's
// open transaction: the earlier upload of the same order number is deleted,
// then the header and one row per non-empty item record are inserted.
// Header record: source id, shipping date, serial; item records: nine
// tab-separated fields. Gives the number of items stored, or the failure
// (labelled when a record writer failed); failureText is then what the
// terminal is told.
class PendingOrderUpload {
public:
    PendingOrderUpload(DbConnection& db, const QDate& today, const QString& posID)
        : db_(db), today_(today), posID_(posID) {}

    Expected<int> run(const QString& data, QString& failureText);

    // "yyMMdd" of the shipping date + "S" + source id + serial (240105S01A7).
    static QString orderNumber(const QDate& shipDate, const QString& sourceID, const QString& serial);

private:
    DbConnection& db_;
    QDate today_;
    QString posID_;
};

} // namespace tcpsrv
