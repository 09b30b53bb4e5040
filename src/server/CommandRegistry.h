#pragma once

namespace tcpsrv {

class CommandTable;

// Gives every command its handler: the one place where a new command's
// handler is registered.
void registerCommands(CommandTable& table);

} // namespace tcpsrv
