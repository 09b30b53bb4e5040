#pragma once

#include <QString>

namespace tcpsrv {

QString machineName(); // the machine's network name
QString loginName();   // the account name of the user running the server

} // namespace tcpsrv
