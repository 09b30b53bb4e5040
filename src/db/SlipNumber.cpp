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

bool drawNumber(DbConnection& connection, const QString& noCode, const QString& noBy, qint64* number,
                QString* procedure) {
    *number = 0;
    if (connection.dialect().ServerDate == QLatin1String("now()")) {
        *procedure = QStringLiteral("getNoMDB");
        return getNoMDB(connection, noCode, noBy, *number);
    }
    *procedure = QStringLiteral("getNoNext");
    QString text;
    return getNoNext(connection, noCode, noBy, text, number);
}

qint64 drawOrderSlipNumber(DbConnection& connection, const BusinessDay& day) {
    const QString noBy = day.numberingPeriod();
    qint64 number = 0;
    QString procedure;
    if (drawNumber(connection, QStringLiteral("O"), noBy, &number, &procedure)) return number;
    WriteAPLog(connection, processSettings().Prog, procedure, QStringLiteral("點單自動跳號錯誤:") + noBy);
    return 0;
}

} // namespace tcpsrv
