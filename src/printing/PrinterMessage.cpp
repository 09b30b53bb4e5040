/*
 * Turns a printer message into a quiet error entry (number 0) under the given label and a PRINT
 * activity entry.
 */
#include "printing/PrinterMessage.h"

#include "logs/ActivityTrace.h"
#include "logs/ErrorLog.h"

namespace tcpsrv {

void showPrinterMessage(const QString& label, const QString& text) {
    QuietError(label, OpError{0, text});
    WriteFGLog(QStringLiteral("PRINT"), text);
}

} // namespace tcpsrv
