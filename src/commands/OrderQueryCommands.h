#pragma once

namespace tcpsrv {

class CommandTable;

// QRYODR and QSTORE, read-only: answered from the query pool, off the
// service thread.
void registerOrderQueryCommands(CommandTable& table);

} // namespace tcpsrv
