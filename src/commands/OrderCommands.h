#pragma once

#include "protocol/OrderIntake.h"

#include <QString>

namespace tcpsrv {

class CommandTable;
struct CommandRequest;
struct OrderDesk;

// ORDERB: one table's order submission, kept in the intake journal, then
// stored whole with its print jobs.
bool MsgOrdreB(CommandRequest& r);
// UPDPOD: one pending (advance or delivery) order uploaded.
bool MsgWriteOrderP(CommandRequest& r);

// Stores one ORDERB request that the intake journal keeps under intakeId.
IntakeStored storeOrder(OrderDesk& desk, const QString& data, const QString& intakeId);

// ORDERB and UPDPOD.
void registerOrderCommands(CommandTable& table);

} // namespace tcpsrv
