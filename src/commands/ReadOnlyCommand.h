#pragma once

#include "db/QueryTicket.h"

#include <functional>

namespace tcpsrv {

struct CommandRequest;
struct ReplyContext;

// Runs a reply builder on the service's read-only pool, off the service
// thread. The reply streams to the client as it is built; the client's
// later commands wait until it is finished, while other clients are served.
bool runReadOnly(CommandRequest& r, QueryDatabase database, std::function<bool(ReplyContext&)> build);

// The database a query command's selector chooses: "04" the menu database.
QueryDatabase databaseForSelector(const QString& selector);

} // namespace tcpsrv
