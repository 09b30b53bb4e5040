#pragma once

namespace tcpsrv {

class CommandTable;

// SERVER, GETUSR, LSINFO, UPDPWD, SHUTTM and the login TCPCNT.
void registerServerCommands(CommandTable& table);

} // namespace tcpsrv
