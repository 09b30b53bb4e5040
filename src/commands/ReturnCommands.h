#pragma once

#include "db/RequestItems.h"
#include "protocol/OrderIntake.h"

#include <QString>

namespace tcpsrv {

class CommandTable;
struct CommandRequest;
struct OrderDesk;

// RTNODR: a quantity of one ordered item taken back, printed like an order.
bool MsgReturnOrder(CommandRequest& r);

// Makes one RTNODR request that the intake journal keeps under intakeId.
IntakeStored storeReturn(OrderDesk& desk, const QString& data, const QString& intakeId);

// Every output of one order batch after a return: take-away slip (take-away
// orders only), order slip and its copy, pack slip, kitchen and bar tickets.
// Composed and queued on the main connection, inside the caller's
// transaction. The failures are kept by the dispatch it was given: those of
// the prints, and the order header that could not be read (which ends the
// printing), under "fmQryOrder_ItemReturn_Print"; so is a ticket that could
// not be queued or numbered. Given the request's rows, the order slip and
// the kitchen tickets show only them: a return in the same second as
// another write on its order is a new ticket of its own, not a reprint of
// what was printed before.
class TicketDispatch;
void ItemReturn_Print(OrderDesk& desk, TicketDispatch& print, const QString& pvOrderPID,
                      const QString& pvOrderTime, const RequestRows& requestItems = std::nullopt);

void registerReturnCommands(CommandTable& table);

} // namespace tcpsrv
