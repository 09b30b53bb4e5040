#pragma once

#include "base/Expected.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace tcpsrv {

class DbConnection;

// An UPDPOD request split into its records: the header's source id,
// shipping date and serial, and each non-empty item record's fields (nine
// at least), in order.
struct PendingOrder {
    QString sourceID;
    QString shipDate;
    QString serial;
    QList<QStringList> items;
};

// Splits the request; fails with the reason when the header has fewer than
// three fields or a non-empty item record fewer than nine.
Expected<PendingOrder> parsePendingOrder(const QString& data);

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
