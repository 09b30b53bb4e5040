#pragma once

namespace tcpsrv {

class CommandTable;

// UPDDAT, on the service thread and the main connection: it writes.
void registerDataUpdateCommands(CommandTable& table);

} // namespace tcpsrv
