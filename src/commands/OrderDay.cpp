/*
 * Reads the shop's "OPDATE" parameter as the business date, falls back to the clock's date, and
 * stores the date's yyyyMMdd text as the numbering day.
 */
#include "commands/OrderDay.h"

#include "base/Clock.h"
#include "db/BusinessDay.h"
#include "db/Parameters.h"
#include "text/DateDisplay.h"

namespace tcpsrv {

QDate settleBusinessDate(DbConnection& db, BusinessDay& day) {
    QString value;
    QDate date = getParamValue(db, QStringLiteral("OPDATE"), value) ? dateOfValue(value) : QDate();
    // A missing parameter and a value that is not a date both end up here.
    if (!date.isValid()) date = currentDateTime().date();
    day.NumberingDay = date.toString(QStringLiteral("yyyyMMdd"));
    return date;
}

} // namespace tcpsrv
