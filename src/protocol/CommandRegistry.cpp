/*
 * Hands the command table to registerServerCommands, which is all registration does.
 */
#include "protocol/CommandRegistry.h"

#include "protocol/CommandTable.h"
#include "protocol/ServerCommands.h"

namespace tcpsrv {

void registerCommands(CommandTable& table) { registerServerCommands(table); }

} // namespace tcpsrv
