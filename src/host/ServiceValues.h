#pragma once

#include <QString>

namespace tcpsrv {

// Values read by the start of service and kept for the commands and the printers.
struct ServiceValues {
    QString OpDate;                              // "OPDATE" as "YYYY/MM/DD", empty when unset or not a date
    QString PrintOrderNoAmt = QStringLiteral("N"); // "PrintOrderNoAmt" upper-cased, "N" when missing
};

ServiceValues& serviceValues();

} // namespace tcpsrv
