/*
 * Lists the print queues Qt sees and checks a name against them, or against a test list when one
 * is given, with letter case counting.
 */
#include "printing/spool/InstalledPrinters.h"

#include <QPrinterInfo>

namespace tcpsrv {

QStringList installedPagePrinters() {
    return QPrinterInfo::availablePrinterNames();
}

bool IsPrinterInstalled(const PrinterLookup& lookup, const QString& pvPrinter) {
    const QStringList names = lookup ? lookup() : installedPagePrinters();
    return names.contains(pvPrinter, Qt::CaseSensitive);
}

} // namespace tcpsrv
