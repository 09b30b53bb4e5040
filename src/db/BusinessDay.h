#pragma once

#include <QString>

namespace tcpsrv {

// The business day as a running service knows it: the values read by the
// start of service and the shared numbering day set by the order commands.
struct BusinessDay {
    QString OpDate;                                // "OPDATE" as "YYYY/MM/DD", empty when unset or not a date
    QString PrintOrderNoAmt = QStringLiteral("N"); // "PrintOrderNoAmt" upper-cased, "N" when missing
    // The shared numbering day ("YYYYMMDD"): every order submission and
    // return stores its business date here, and ticket and slip numbers run in it.
    QString NumberingDay;

    // The period a ticket or slip number is drawn for: the shared numbering
    // day, or before any order was taken the business date of the start of
    // service, else today.
    QString numberingPeriod() const;
};

} // namespace tcpsrv
