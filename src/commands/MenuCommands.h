#pragma once

namespace tcpsrv {

class CommandTable;

// DLMENU and DDMENU, read on the read-only pool from the main database.
void registerMenuCommands(CommandTable& table);

} // namespace tcpsrv
