#include "printing/JobPort.h"

#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"
#include "printing/EscPosWriter.h"
#include "printing/PrintQuery.h"
#include "printing/PrinterMessage.h"
#include "printing/RawPort.h"

namespace tcpsrv {

bool openJobPort(RawPort& port, const QString& portName, const QString& label) {
    // Opening is the usability check itself: a network printer is connected
    // once per job, not probed and connected again.
    if (port.open(portName)) return true;
    if (isRawPortName(portName)) WriteLog(label + QStringLiteral(": ") + port.errorText());
    showPrinterMessage(label, QStringLiteral("連接埠無法使用:") + portName);
    return false;
}

bool runGuardedJob(const QString& label, const std::function<bool()>& body) {
    try {
        return body();
    } catch (const PortWriteFault& fault) {
        QuietError(label, OpError{ErrNo::FileAccess, fault.description});
    } catch (const DbFault& fault) {
        QuietError(label, fault.error);
    }
    return false;
}

} // namespace tcpsrv
