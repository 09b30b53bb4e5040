#pragma once

namespace tcpsrv {

class CommandTable;

// GETREG: the per-user settings of the installation's programs.
void registerRegistryCommands(CommandTable& table);

} // namespace tcpsrv
