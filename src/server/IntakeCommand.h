#pragma once

#include "server/OperatorShop.h"

#include <QStringList>

namespace tcpsrv {

// "tcpsrv --home DIR intake [--all]": the requests of the home's intake
// journal that the shop database does not hold (received and not yet
// settled, held for the operator, failed or dropped, with the error);
// --all every request of the last day. Reads the journal only, so it works
// beside a running server. "intake store ID" stores a held request with
// its tickets (a running server's spooler prints them), "intake drop ID"
// marks it dropped.
int runIntakeCommand(const OperatorHome& home, const QStringList& arguments, QTextStream& out,
                     QTextStream& err);

} // namespace tcpsrv
