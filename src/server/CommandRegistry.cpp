#include "server/CommandRegistry.h"

#include "commands/FileCommands.h"
#include "commands/FtpCommands.h"
#include "commands/RegistryCommands.h"
#include "commands/ServerCommands.h"
#include "protocol/CommandTable.h"

namespace tcpsrv {

void registerCommands(CommandTable& table) {
    registerServerCommands(table);
    registerFileCommands(table);
    registerFtpCommands(table);
    registerRegistryCommands(table);
}

} // namespace tcpsrv
