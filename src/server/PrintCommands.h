#pragma once

#include "server/OperatorShop.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace tcpsrv {

// "tcpsrv --home DIR printers": each printer with its queued jobs, the
// oldest of them and the last error, read from the job table.
int runPrintersCommand(const OperatorHome& home, const QStringList& arguments, QTextStream& out,
                       QTextStream& err);

// "tcpsrv --home DIR jobs [--all]" lists jobs; "jobs retry|cancel|reprint ID"
// and "jobs redirect ID PRINTER" change one. They work through the database,
// so a running server's spooler takes the change at its next look.
int runJobsCommand(const OperatorHome& home, const QStringList& arguments, QTextStream& out,
                   QTextStream& err);

// One change of "jobs" (retry ID, cancel ID, reprint ID, redirect ID
// PRINTER) on a shop database already open on the caller's thread: the web
// console's job buttons follow the same rules as the command line.
int changePrintJob(const OperatorHome& home, ShopDatabase& shop, const QStringList& arguments,
                   QTextStream& out, QTextStream& err);

// "tcpsrv --home DIR print-test PORT": with no server on the home the ticket
// is delivered here and now; with one running it is queued for that server's
// spooler and followed for up to 15 s. 0 delivered, 1 not delivered, 2 a bad
// command line, 3 still queued when the time was up.
int runPrintTestCommand(const OperatorHome& home, const QStringList& arguments, QTextStream& out,
                        QTextStream& err);

} // namespace tcpsrv
