#pragma once

namespace tcpsrv {

class CommandTable;
struct CommandRequest;

// ORDERB: one table's order submission, stored whole with its print jobs.
bool MsgOrdreB(CommandRequest& r);
// UPDPOD: one pending (advance or delivery) order uploaded.
bool MsgWriteOrderP(CommandRequest& r);

// ORDERB and UPDPOD.
void registerOrderCommands(CommandTable& table);

} // namespace tcpsrv
