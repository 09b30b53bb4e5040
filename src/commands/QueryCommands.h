#pragma once

namespace tcpsrv {

class CommandTable;

// SELECT, LTABLE, LFIELD, SCHEMA and LSTIDX, on the read-only pool.
void registerQueryCommands(CommandTable& table);

} // namespace tcpsrv
