#pragma once

#include <QString>

namespace tcpsrv {

class CommandTable;
struct CommandRequest;
struct ServiceContext;

// RTNODR: a quantity of one ordered item taken back, printed like an order.
bool MsgReturnOrder(CommandRequest& r);

// Every output of one order batch after a return: take-away slip (take-away
// orders only), order slip and its copy, pack slip, kitchen and bar tickets.
// Composed and queued on the main connection, inside the caller's
// transaction. Faults end the printing with one error entry; a ticket that
// could not be queued or numbered is reported by the dispatch it was given.
class TicketDispatch;
void ItemReturn_Print(ServiceContext& context, TicketDispatch& print, const QString& pvOrderPID,
                      const QString& pvOrderTime);

void registerReturnCommands(CommandTable& table);

} // namespace tcpsrv
