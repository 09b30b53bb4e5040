#pragma once

#include "db/BusinessDay.h"

#include <QString>
#include <QTextStream>

namespace tcpsrv {

class DbConnection;
class ShopDatabase;

// The home an operator command works on: its folder and program name. The
// process settings must already be read from the home's INI.
struct OperatorHome {
    QString folder;
    QString prog;
};

// Whether a server runs on the home now (it holds the home's lock).
bool serverRunsOn(const OperatorHome& home);

// The shop database of the home, with the job table in place; on failure
// err says why.
bool openShop(ShopDatabase& shop, QTextStream& err);

// What becomes of a job queued by an operator command: the running server
// delivers it, or it waits for the server's start.
QString spoolerNote(const OperatorHome& home);

// The business day as the shop's parameters give it now.
BusinessDay businessDayOf(DbConnection& db);

} // namespace tcpsrv
