/*
 * Draws the next order-slip number for the current numbering period from the database and formats
 * numbers as zero-padded digits. The dialect decides which numbering procedure is used. A failed
 * draw is written to the application log under that procedure's name and yields 0.
 */
#include "printing/SlipNumber.h"

#include "db/AuditLog.h"
#include "db/Database.h"
#include "db/Numbering.h"
#include "host/ProcessSettings.h"
#include "printing/NumberingDay.h"

namespace tcpsrv {

QString fourDigits(qint64 number) {
    // Pads to at least four digits: 12 gives "0012", while 12345 stays "12345".
    return QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

bool drawNumber(const QString& noCode, const QString& noBy, qint64* number, QString* procedure) {
    *number = 0;
    // A dialect whose server date is now() draws with getNoMDB; any other dialect uses getNoNext,
    // whose text result is dropped here.
    if (dbDialect().ServerDate == QLatin1String("now()")) {
        *procedure = QStringLiteral("getNoMDB");
        return getNoMDB(noCode, noBy, *number);
    }
    *procedure = QStringLiteral("getNoNext");
    QString text;
    return getNoNext(noCode, noBy, text, number);
}

qint64 drawOrderSlipNumber() {
    const QString noBy = numberingPeriod();
    qint64 number = 0;
    QString procedure;
    if (drawNumber(QStringLiteral("O"), noBy, &number, &procedure)) return number;
    WriteAPLog(processSettings().Prog, procedure, QStringLiteral("點單自動跳號錯誤:") + noBy);
    return 0;
}

} // namespace tcpsrv
