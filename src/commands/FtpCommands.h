#pragma once

namespace tcpsrv {

class CommandTable;

// FTPGET and FTPPUT. The transfer runs on a worker thread; its reply goes
// out when it ends, and the client's later commands wait for it.
void registerFtpCommands(CommandTable& table);

} // namespace tcpsrv
