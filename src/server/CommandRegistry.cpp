/*
 * Fills the command table by handing it to each command group's registration function in turn, one
 * call for each group header included here.
 */
#include "server/CommandRegistry.h"

#include "commands/DataUpdateCommands.h"
#include "commands/FileCommands.h"
#include "commands/FtpCommands.h"
#include "commands/MenuCommands.h"
#include "commands/OrderCommands.h"
#include "commands/OrderQueryCommands.h"
#include "commands/QueryCommands.h"
#include "commands/RegistryCommands.h"
#include "commands/ReturnCommands.h"
#include "commands/ServerCommands.h"
#include "protocol/CommandTable.h"

namespace tcpsrv {

// The groups register in the order of these calls.
void registerCommands(CommandTable& table) {
    registerServerCommands(table);
    registerQueryCommands(table);
    registerMenuCommands(table);
    registerDataUpdateCommands(table);
    registerFileCommands(table);
    registerFtpCommands(table);
    registerRegistryCommands(table);
    registerOrderCommands(table);
    registerReturnCommands(table);
    registerOrderQueryCommands(table);
}

} // namespace tcpsrv
