/*
 * Both functions hand the message to LogHub's status publication; DispElaMsg turns a negative beep
 * count into 0.
 */
#include "logs/StatusLine.h"

#include "logs/LogHub.h"

namespace tcpsrv {

void DispElaMsg(const QString& message, int beeps) {
    LogHub::instance().publishStatus(message, beeps < 0 ? 0 : beeps);
}

void SetStatusText(const QString& message) {
    LogHub::instance().publishStatus(message, 0);
}

} // namespace tcpsrv
