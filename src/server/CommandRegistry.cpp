#include "server/CommandRegistry.h"

#include "commands/DataUpdateCommands.h"
#include "commands/MenuCommands.h"
#include "commands/QueryCommands.h"
#include "commands/ServerCommands.h"
#include "protocol/CommandTable.h"

namespace tcpsrv {

void registerCommands(CommandTable& table) {
    registerServerCommands(table);
    registerQueryCommands(table);
    registerMenuCommands(table);
    registerDataUpdateCommands(table);
}

} // namespace tcpsrv
