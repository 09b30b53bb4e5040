/*
 * Picks the numbering period: the shared numbering day, else the start-of-service date, else
 * today, as "yyyyMMdd".
 */
#include "db/BusinessDay.h"

#include "base/Clock.h"

#include <QDate>

namespace tcpsrv {

QString BusinessDay::numberingPeriod() const {
    if (!NumberingDay.isEmpty()) return NumberingDay;
    const QDate opDate = QDate::fromString(OpDate, QStringLiteral("yyyy/MM/dd"));
    return (opDate.isValid() ? opDate : currentDateTime().date()).toString(QStringLiteral("yyyyMMdd"));
}

} // namespace tcpsrv
