#pragma once

#include "server/PrintCommands.h"

namespace tcpsrv {

// "tcpsrv --home DIR intake [--all]": the requests of the home's intake
// journal that the shop database does not hold (received and not yet
// settled, or failed, with the error); --all every request of the last
// day. Reads the journal only, so it works beside a running server.
int runIntakeCommand(const OperatorHome& home, const QStringList& arguments, QTextStream& out,
                     QTextStream& err);

} // namespace tcpsrv
