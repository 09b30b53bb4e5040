#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tcpsrv {

// The page printers this machine has: the CUPS queues, by name.
QStringList installedPagePrinters();

// Where a printer form looks its printers up; tests give their own list.
using PrinterLookup = std::function<QStringList()>;

// True when a page printer of exactly that name (letter case counts) is
// installed.
bool IsPrinterInstalled(const PrinterLookup& lookup, const QString& pvPrinter);

} // namespace tcpsrv
