/*
 * Formats slip numbers and draws the next number of a numbering code, writing an audit row when
 * order-slip numbering fails.
 */
#include "db/SlipNumber.h"

#include "base/ProcessSettings.h"
#include "db/AuditLog.h"
#include "db/BusinessDay.h"
#include "db/DbConnection.h"
#include "db/Numbering.h"

namespace tcpsrv {

QString fourDigits(qint64 number) {
    return QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

Expected<qint64> drawNumber(DbConnection& connection, const QString& noCode, const QString& noBy) {
    // Dialects whose server date is "now()" use getNoMDB, and all others use getNoNext. Only the
    // drawn number is kept.
    const Expected<DrawnNumber> drawn = connection.dialect().ServerDate == QLatin1String("now()")
                                            ? getNoMDB(connection, noCode, noBy)
                                            : getNoNext(connection, noCode, noBy);
    if (!drawn) return drawn.error();
    return drawn->number;
}

Expected<qint64> drawOrderSlipNumber(DbConnection& connection, const BusinessDay& day) {
    const QString noBy = day.numberingPeriod();
    Expected<qint64> number = drawNumber(connection, QStringLiteral("O"), noBy);
    // The failure's label becomes the audit row's ActionID.
    if (!number)
        WriteAPLog(connection, processSettings().Prog, number.error().label,
                   QStringLiteral("點單自動跳號錯誤:") + noBy);
    return number;
}

} // namespace tcpsrv
