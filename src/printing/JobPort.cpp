#include "printing/JobPort.h"

#include "logs/ActivityTrace.h"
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

} // namespace tcpsrv
