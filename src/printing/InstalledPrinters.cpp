/*
 * Answers whether a named page printer is installed, using either an injected lookup or Qt's list
 * of available printers.
 */
#include "printing/InstalledPrinters.h"

#include "base/ErrorRecord.h"
#include "logs/ErrorLog.h"

#include <QPrinterInfo>

#include <exception>

namespace tcpsrv {

QStringList installedPagePrinters() { return QPrinterInfo::availablePrinterNames(); }

bool IsPrinterInstalled(const PrinterLookup& lookup, const QString& pvPrinter) {
    try {
        // An empty lookup means the system list is used; any std::exception is logged quietly and
        // the answer is then false.
        const QStringList names = lookup ? lookup() : installedPagePrinters();
        return names.contains(pvPrinter, Qt::CaseSensitive);
    } catch (const std::exception& e) {
        QuietError(QStringLiteral("IsPrinterInstalled"), OpError{ErrNo::InvalidCall, QString::fromUtf8(e.what())});
        return false;
    }
}

} // namespace tcpsrv
