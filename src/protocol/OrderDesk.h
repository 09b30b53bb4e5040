#pragma once

namespace tcpsrv {

class DbConnection;
class PrintJobQueue;
class ReceiptPrinter;
class SlipPrinter;
struct BusinessDay;

// What storing an order or a return needs, all on one thread: the shop
// connection the order's transaction runs on, the business day its tickets
// are numbered in, the print queue its jobs join, and the printer forms
// that compose them on that connection. The service thread has one (the
// replay of the intake journal at start of service), the order writer its
// own. The writer's desk also holds a connection of its own to the menu
// database, for the statements run there; other desks have none.
struct OrderDesk {
    DbConnection& db;
    BusinessDay& day;
    PrintJobQueue& printQueue;
    ReceiptPrinter& receiptPrinter;
    SlipPrinter& slipPrinter;
    DbConnection* menu = nullptr;
};

} // namespace tcpsrv
