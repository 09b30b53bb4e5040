/*
 * Holds the process-wide numbering day and derives the period that ticket and slip numbers are
 * drawn for.
 */
#include "printing/NumberingDay.h"

#include "host/Clock.h"
#include "host/ServiceValues.h"

#include <QDate>

namespace tcpsrv {

QString& sharedNumberingDay() {
    static QString day;
    return day;
}

QString numberingPeriod() {
    if (!sharedNumberingDay().isEmpty()) return sharedNumberingDay();
    // OpDate must read exactly "yyyy/MM/dd"; anything else falls back to today's date.
    const QDate opDate = QDate::fromString(serviceValues().OpDate, QStringLiteral("yyyy/MM/dd"));
    return (opDate.isValid() ? opDate : currentDateTime().date()).toString(QStringLiteral("yyyyMMdd"));
}

} // namespace tcpsrv
