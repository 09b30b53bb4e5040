#pragma once

#include "db/BusinessDay.h"
#include "db/LinkStates.h"
#include "db/ReadOnlyPool.h"
#include "db/ShopDatabase.h"
#include "printing/forms/ReceiptPrinter.h"
#include "printing/forms/SlipPrinter.h"
#include "printing/spool/PrintJobQueue.h"
#include "printing/spool/ScreenStations.h"
#include "protocol/ConsoleState.h"
#include "protocol/OrderDesk.h"
#include "protocol/OrderIntake.h"
#include "protocol/OrderWriter.h"

#include <functional>
#include <memory>

namespace tcpsrv {

// Everything one running service keeps between commands: the console
// state, the shop's databases, the business day, the print queue and the
// printer forms. The
// service owns it; handlers and printing routines get it (or the part they
// need) instead of reaching for process-wide state, so a test builds its own.
struct ServiceContext {
    ConsoleState console;
    ShopDatabase db;
    BusinessDay day;
    PrintJobQueue printQueue{db.main};
    ReceiptPrinter receiptPrinter{db.main, day, printQueue};
    SlipPrinter slipPrinter{db.main, day, printQueue};
    // Read-only connections of their own, on worker threads, for the
    // commands that only read; made once the shop's databases are open.
    std::unique_ptr<ReadOnlyPool> readOnly;
    // Which kitchen stations have a screen connected: the web server notes
    // it, the spooler reads it (the service monitor hands its own in).
    std::shared_ptr<ScreenPresence> screens = std::make_shared<ScreenPresence>();
    // What the service's own database links (its main one, the order
    // writer's, the spooler's) last found: they note it, the operator's
    // health pages read it (the service monitor hands its own in).
    std::shared_ptr<LinkStates> links = std::make_shared<LinkStates>();
    // Sends the close notices and ends the process for a restart: with
    // reExecute the server starts again in place, otherwise a restarter has
    // been started to do it. Returns only on failure, with the reason.
    std::function<bool(bool reExecute, QString* error)> endForRestart;
    // The order requests' door: kept on disk, acknowledged, then stored
    // by the writer. Made before the writer it feeds and gone after it,
    // since the writer's last answers still report to it.
    OrderIntake intake{writer};
    // The shop database's writer for orders, returns, SERVER and UPDDAT,
    // on its own thread with its own connection; it keeps day in step.
    // Last, so its work is done and answered before the rest goes.
    OrderWriter writer{day};

    // The service thread's own desk (the replay of the intake journal at
    // start of service).
    OrderDesk desk() { return OrderDesk{db.main, day, printQueue, receiptPrinter, slipPrinter}; }

    ServiceContext() = default;
    ServiceContext(const ServiceContext&) = delete;
    ServiceContext& operator=(const ServiceContext&) = delete;
};

} // namespace tcpsrv
