#include "server/CommandRegistry.h"

#include "commands/ServerCommands.h"
#include "protocol/CommandTable.h"

namespace tcpsrv {

void registerCommands(CommandTable& table) { registerServerCommands(table); }

} // namespace tcpsrv
