#pragma once

#include <QString>

namespace tcpsrv {

// Checks a shutdown time typed as four digits ("0730"). True when acceptable:
// the time is then rewritten as "HH:MM" (an empty time stays empty and gives
// allowEmpty). False leaves the message for the operator or the client.
bool CheckTime(QString& time, QString& message, bool allowEmpty);

} // namespace tcpsrv
